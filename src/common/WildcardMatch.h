// Whole-text pattern matching with the program's wildcards.
#pragma once

#include <QStringView>

// True when the whole text matches the pattern, comparing characters exactly (case-sensitive).
// * any run of characters (none included), ? any one character, # any one digit,
// [list] any one character of the list (ranges such as a-z allowed), [!list] any one not in it.
// A pattern with an opening bracket that is never closed matches nothing.
bool WildcardMatch(QStringView text, QStringView pattern);
