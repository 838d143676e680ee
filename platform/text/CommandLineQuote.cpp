/*
 * Appends one argument, bare or quoted, counting each run of backslashes before deciding how many
 * to write.
 */
#include "platform/text/CommandLineQuote.h"

void AppendCommandLineArgument(std::wstring* line, const std::wstring& arg) {
    if (!line->empty()) *line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        *line += arg;
        return;
    }
    *line += L'"';
    for (size_t i = 0;; ++i) {
        size_t slashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++slashes;
            ++i;
        }
        if (i == arg.size()) {
            // Two trailing backslashes become four, so the closing quote still ends the argument.
            line->append(slashes * 2, L'\\');
            break;
        }
        line->append(arg[i] == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        *line += arg[i];
    }
    *line += L'"';
}
