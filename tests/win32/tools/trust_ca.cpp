// nivora-trust-ca.exe add|remove <certificate.pem|.der>
//
// Puts a test certificate authority into the current user's Root store, or takes it
// out again, so that the WinHTTP tests can reach a loopback HTTPS server through the
// same certificate checks that real servers get. Used by the test harness under Wine
// only; on a real machine Windows asks the user before it trusts a new root.
#include <windows.h>
// After windows.h, which it builds on.
#include <wincrypt.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fwprintf(stderr, L"usage: nivora-trust-ca add|remove <certificate.pem|.der>\n");
    return 2;
}

// The DER bytes of the first certificate in a PEM file, or the file itself when it
// is DER already.
std::vector<BYTE> read_certificate(const wchar_t* path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("-----BEGIN") == std::string::npos) return {text.begin(), text.end()};
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
        return {};
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
        return {};
    der.resize(size);
    return der;
}

int fail(const wchar_t* what) {
    std::fwprintf(stderr, L"nivora-trust-ca: %ls failed (error 0x%08lx)\n", what,
                  static_cast<unsigned long>(GetLastError()));
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return usage();
    const bool add = std::wcscmp(argv[1], L"add") == 0;
    if (!add && std::wcscmp(argv[1], L"remove") != 0) return usage();

    std::vector<BYTE> der = read_certificate(argv[2]);
    if (der.empty()) {
        std::fwprintf(stderr, L"nivora-trust-ca: no certificate in %ls\n", argv[2]);
        return 1;
    }
    // The user's own registry store rather than the system store: the latter is a
    // collection that also holds the machine's roots, and Wine drops a deletion made
    // through it (the certificate stays in the registry).
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                     CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store) return fail(L"opening the Root store");

    int rc = 0;
    if (add) {
        if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                              static_cast<DWORD>(der.size()),
                                              CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
            rc = fail(L"adding the certificate");
    } else {
        PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                                             static_cast<DWORD>(der.size()));
        if (!wanted) {
            rc = fail(L"reading the certificate");
        } else {
            // Absent already counts as removed: the harness removes on every exit path.
            PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                              CERT_FIND_EXISTING, wanted, nullptr);
            if (found && !CertDeleteCertificateFromStore(found))  // frees `found`
                rc = fail(L"removing the certificate");
            CertFreeCertificateContext(wanted);
        }
    }
    if (!CertCloseStore(store, 0) && rc == 0) rc = fail(L"saving the Root store");
    return rc;
}
