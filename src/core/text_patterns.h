#pragma once

// Inner part of a regular-expression class matching every white space that ECMAScript's \s does
// (PCRE's \s without UCP only knows ASCII blanks). Use as "[" KIVO_WS "]".
#define KIVO_WS "\\s\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}\\x{feff}"
