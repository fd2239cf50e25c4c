/*
 * Reads a revision digit from a scanner key and derives from it whether interleaving needs manual
 * help.
 */
#include "RVL/Device/ScannerKeyRevision.h"

#include <string>

namespace qel {

int ParseScannerKeyRevision(std::string_view key)
{
    // The upper-cased copy serves only the QEL check; the digit comes from the raw key, since the
    // dash is dropped here: "qel-3" passes as QEL3 and gives 3.
    std::string normalised;
    normalised.reserve(key.size());
    for (char c : key) {
        if ((c >= 'a' && c <= 'z'))
            normalised.push_back(static_cast<char>(c - 'a' + 'A'));
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            normalised.push_back(c);
    }
    if (normalised.size() < 3 || normalised.find("QEL") == std::string::npos)
        return 0;
    std::size_t dash = key.find('-');
    if (dash == std::string_view::npos || dash + 1 >= key.size())
        return 0;
    char digit = key[dash + 1];
    return digit >= '1' && digit <= '5' ? digit - '0' : 0;
}

bool ScannerKeyNeedsManualInterleave(std::string_view key)
{
    int revision = ParseScannerKeyRevision(key);
    return revision != 3 && revision != 5;
}

} // namespace qel
