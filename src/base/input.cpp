#include "base/input.h"

#include <poll.h>

namespace korvel {

FILE* inStream = stdin;

bool readWord(char* buf, int cap) {
    int c;
    do {
        c = fgetc(inStream);
    } while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f');
    if (c == EOF) {
        buf[0] = 0;
        return false;
    }
    int n = 0;
    while (c != EOF && !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) {
        if (n < cap - 1) buf[n++] = (char)c;
        c = fgetc(inStream);
    }
    buf[n] = 0;
    // The character that ended the word is given back, so that a following
    // rest-of-line read sees the blank after the word.
    if (c != EOF) ungetc(c, inStream);
    return true;
}

bool readRestOfLine(char* buf, int cap) {
    int n = 0;
    int c = fgetc(inStream);
    if (c == EOF) {
        buf[0] = 0;
        return false;
    }
    while (c != EOF && c != '\n') {
        if (n < cap - 1) buf[n++] = (char)c;
        c = fgetc(inStream);
    }
    if (n > 0 && buf[n - 1] == '\r') n--;
    buf[n] = 0;
    return true;
}

bool readLine(std::string& line) {
    line.clear();
    int c = fgetc(inStream);
    if (c == EOF) return false;
    while (c != EOF && c != '\n') {
        line += (char)c;
        c = fgetc(inStream);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool inputWaiting() {
    // Anything already buffered by stdio counts as waiting.
    if (inStream->_IO_read_ptr < inStream->_IO_read_end) return true;
    pollfd p{fileno(inStream), POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

}  // namespace korvel
