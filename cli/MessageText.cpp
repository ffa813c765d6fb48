/*
 * Escapes control bytes one by one so a message prints on one line; bytes from 0x80 up pass
 * unchanged.
 */
#include "cli/MessageText.h"

std::string oneLine(const std::string& message) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : message) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            // Two capital hex digits, high nibble first: byte 0x1B becomes \x1B.
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
