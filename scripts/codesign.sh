#!/usr/bin/env bash
# Authenticode (SHA-256) for a Windows executable, with osslsigncode.
#
#   scripts/codesign.sh IN OUT     signs IN into OUT (the same path signs in place)
#   scripts/codesign.sh --check    0: a certificate is configured and usable;
#                                  3: none is configured; 1: a broken set (says why)
#
# The certificate comes from the environment, never from the command line, where any
# user of the machine could read it in the process list:
#   RELEASE_CODESIGN_CERT and RELEASE_CODESIGN_KEY   the PEM certificate (with its chain)
#                                                    and its private key, or
#   RELEASE_CODESIGN_PKCS12                          one PKCS#12 (.p12/.pfx) file;
#   RELEASE_CODESIGN_PASSWORD_FILE                   a file holding the key's password, or
#   RELEASE_CODESIGN_PASSWORD                        the password itself (unencrypted keys need neither);
#   RELEASE_TIMESTAMP_URL                            an RFC 3161 timestamp server (optional;
#                                                    signatures then outlive the certificate).
# osslsigncode reads the password from the file, or from its standard input.
set -euo pipefail

cert=${RELEASE_CODESIGN_CERT:-}
key=${RELEASE_CODESIGN_KEY:-}
pkcs12=${RELEASE_CODESIGN_PKCS12:-}
password_file=${RELEASE_CODESIGN_PASSWORD_FILE:-}
have_password=${RELEASE_CODESIGN_PASSWORD+set}

problem() {
  echo "codesign: $*" >&2
  exit 1
}

# Exits 3 when nothing is configured; fails on a half-configured or unreadable set.
check() {
  if [[ -z $cert && -z $key && -z $pkcs12 ]]; then
    [[ -z $password_file && -z $have_password ]] ||
      problem "a password is set but no certificate (RELEASE_CODESIGN_CERT and RELEASE_CODESIGN_KEY, or RELEASE_CODESIGN_PKCS12)"
    exit 3
  fi
  if [[ -n $pkcs12 ]]; then
    [[ -z $cert && -z $key ]] ||
      problem "give either RELEASE_CODESIGN_PKCS12 or RELEASE_CODESIGN_CERT with RELEASE_CODESIGN_KEY, not both"
    [[ -f $pkcs12 && -r $pkcs12 ]] || problem "cannot read RELEASE_CODESIGN_PKCS12 $pkcs12"
  else
    [[ -n $cert && -n $key ]] ||
      problem "RELEASE_CODESIGN_CERT and RELEASE_CODESIGN_KEY go together"
    [[ -f $cert && -r $cert ]] || problem "cannot read RELEASE_CODESIGN_CERT $cert"
    [[ -f $key && -r $key ]] || problem "cannot read RELEASE_CODESIGN_KEY $key"
  fi
  if [[ -n $password_file ]]; then
    [[ -z $have_password ]] ||
      problem "give the password either in RELEASE_CODESIGN_PASSWORD_FILE or in RELEASE_CODESIGN_PASSWORD"
    [[ -f $password_file && -r $password_file ]] ||
      problem "cannot read RELEASE_CODESIGN_PASSWORD_FILE $password_file"
  fi
  if [[ -n ${RELEASE_TIMESTAMP_URL:-} && ! ${RELEASE_TIMESTAMP_URL} =~ ^https?://[^[:space:]]+$ ]]; then
    problem "RELEASE_TIMESTAMP_URL is not an http(s) address: $RELEASE_TIMESTAMP_URL"
  fi
  command -v osslsigncode >/dev/null || problem "osslsigncode is missing (make deps installs it)"
}

if [[ ${1:-} == --check ]]; then
  check
  exit 0
fi
[[ $# -eq 2 ]] || { echo "usage: scripts/codesign.sh IN OUT | --check" >&2; exit 2; }
in=$1
out=$2
status=0
(check) || status=$?
((status == 0)) || { ((status == 3)) && problem "no code-signing certificate configured"; exit "$status"; }

args=(sign -h sha256 -n Nivora)
if [[ -n $pkcs12 ]]; then
  args+=(-pkcs12 "$pkcs12")
else
  args+=(-certs "$cert" -key "$key")
fi
[[ -z ${RELEASE_TIMESTAMP_URL:-} ]] || args+=(-ts "$RELEASE_TIMESTAMP_URL")

# A temporary file beside the output, so that a failed signature never leaves a
# half-written OUT behind and the final rename stays on one file system.
tmp=$(mktemp "$(dirname "$out")/.codesign.XXXXXX")
trap 'rm -f "$tmp"' EXIT
rm -f "$tmp"  # osslsigncode refuses to write over a file
if [[ -n $password_file ]]; then
  osslsigncode "${args[@]}" -readpass "$password_file" -in "$in" -out "$tmp" >/dev/null
elif [[ -n $have_password ]]; then
  # printf is a shell builtin: the password reaches osslsigncode's standard input
  # without appearing in any process's arguments.
  printf '%s\n' "$RELEASE_CODESIGN_PASSWORD" |
    osslsigncode "${args[@]}" -readpass - -in "$in" -out "$tmp" >/dev/null
else
  osslsigncode "${args[@]}" -in "$in" -out "$tmp" </dev/null >/dev/null
fi
mv -f "$tmp" "$out"
trap - EXIT
