#!/usr/bin/env bash
# Runs a command with the loopback servers that the WinHTTP tests talk to, then ends
# them:
#
#   scripts/winhttp-servers.sh [--trust-tool nivora-trust-ca.exe] -- command [args...]
#
# Three instances of tests/maintenance/loopback_server.py on 127.0.0.1 only, each with
# a bounded lifetime and its own folder under target/:
#   NIVORA_TEST_HTTP_ORIGIN / _DIR        plain http
#   NIVORA_TEST_HTTPS_ORIGIN / _DIR       https, certificate from a CA made for this run
#   NIVORA_TEST_HTTPS_UNTRUSTED_ORIGIN    https, certificate from a second CA that nobody
#                                         trusts
# The https origins name "localhost": Wine's WinHTTP matches only DNS names in the
# certificate, not IP addresses. Folders are passed as Z:/ paths for the Windows side.
#
# With --trust-tool, the first CA is put into the Wine prefix's Root store (through
# that Windows program under Wine) for the duration of the command and removed
# afterwards. The command's exit status is the script's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

trust_tool=""
while (($#)); do
  case $1 in
    --trust-tool) trust_tool=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
(($#)) || { echo "usage: $0 [--trust-tool EXE] -- command [args...]" >&2; exit 2; }
if [[ -n $trust_tool && ! -f $trust_tool ]]; then
  echo "winhttp-servers: $trust_tool is missing (build the nivora-trust-ca target)" >&2
  exit 2
fi

lifetime=${NIVORA_WINHTTP_SERVER_LIFETIME:-900}
mkdir -p "$root/target"
work=$(mktemp -d "$root/target/winhttp-servers.XXXXXX")
pids=()
trusted=""
child=""

# shellcheck disable=SC2317  # reached through the trap
cleanup() {
  local pid
  if [[ -n $child ]]; then
    kill "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [[ -n $trusted ]]; then
    "$WINE64" "$trust_tool" remove "$trusted" || echo "winhttp-servers: test CA left in the Root store" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

quiet() { "$@" >/dev/null 2>&1 || { echo "winhttp-servers: failed: $*" >&2; return 1; }; }

# A CA (<name>-ca.pem) and a certificate for localhost signed by it (<name>.pem/.key).
make_pki() {
  local d=$work/pki name=$1 ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  mkdir -p "$d"
  quiet openssl req -x509 "${ec[@]}" -keyout "$d/$name-ca.key" -out "$d/$name-ca.pem" \
    -days 2 -subj "/CN=Nivora Test CA ($name)" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
  quiet openssl req "${ec[@]}" -keyout "$d/$name.key" -out "$d/$name.csr" -subj /CN=localhost
  printf '%s\n' 'subjectAltName=DNS:localhost' 'basicConstraints=CA:FALSE' \
    'keyUsage=critical,digitalSignature,keyEncipherment' 'extendedKeyUsage=serverAuth' \
    >"$d/$name.ext"
  quiet openssl x509 -req -in "$d/$name.csr" -CA "$d/$name-ca.pem" -CAkey "$d/$name-ca.key" \
    -CAcreateserial -out "$d/$name.pem" -days 2 -extfile "$d/$name.ext"
}

# start <folder> <name of the certificate> [--plain]
start() {
  local dir=$work/$1 name=$2
  shift 2
  mkdir -p "$dir"
  python3 "$root/tests/maintenance/loopback_server.py" --dir "$dir" \
    --cert "$work/pki/$name.pem" --key "$work/pki/$name.key" --lifetime "$lifetime" "$@" \
    >"$dir/server.log" 2>&1 &
  pids+=($!)
}

# Waits for every server's port file; prints nothing, fails on the deadline.
wait_for_ports() {
  local deadline=$((SECONDS + 20)) dir i
  for i in "${!pids[@]}"; do
    dir=$1
    shift
    until [[ -s $work/$dir/port ]]; do
      if ((SECONDS > deadline)) || ! kill -0 "${pids[$i]}" 2>/dev/null; then
        echo "winhttp-servers: the $dir server did not start" >&2
        cat "$work/$dir/server.log" >&2 || true
        return 1
      fi
      sleep 0.05
    done
  done
}

make_pki trusted
make_pki untrusted
start plain trusted --plain
start secure trusted
start untrusted untrusted
wait_for_ports plain secure untrusted

plain_port=$(<"$work/plain/port")
secure_port=$(<"$work/secure/port")
untrusted_port=$(<"$work/untrusted/port")
export NIVORA_TEST_HTTP_ORIGIN="http://127.0.0.1:$plain_port"
export NIVORA_TEST_HTTP_DIR="Z:$work/plain"
export NIVORA_TEST_HTTPS_ORIGIN="https://localhost:$secure_port"
export NIVORA_TEST_HTTPS_DIR="Z:$work/secure"
export NIVORA_TEST_HTTPS_UNTRUSTED_ORIGIN="https://localhost:$untrusted_port"
# Loopback must not go through a proxy taken from the environment.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

if [[ -n $trust_tool ]]; then
  # shellcheck source=scripts/wine-env.sh
  source "$root/scripts/wine-env.sh"
  trusted="Z:$work/pki/trusted-ca.pem"
  "$WINE64" "$trust_tool" add "$trusted"
fi

# In the background and waited for, so that a signal to this script ends the servers
# at once instead of after the command.
status=0
"$@" &
child=$!
wait "$child" || status=$?
child=""
exit $status
