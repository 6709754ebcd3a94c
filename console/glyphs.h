// How the screen model's bytes are shown on the terminal: each as its glyph of the
// PC's character set where the terminal takes UTF-8, and the columns of a row where
// typed characters of several bytes stand in it. Not for the programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace console {

// Appends to |out| the character screen byte |byte| is shown as: its PC glyph in
// UTF-8 when |utf8|, else the byte itself when it is printable ASCII, else '?'.
void AppendGlyph(bool utf8, uint8_t byte, std::string* out);

// Appends to |out| the |length| |cells| of a row from its first, as many as fit
// in |limit| columns: each byte as its glyph, or when |utf8| a typed character of
// several bytes as that character, in the columns the locale gives it (two for a
// wide one, none for one that joins the character before it), where the console
// places it (CharacterColumns). Returns the columns written.
int AppendText(bool utf8, const uint8_t* cells, size_t length, int limit, std::string* out);

// The terminal column that shows the model's cell |col| of a row of |length|
// |cells|, as AppendText writes the row: on a UTF-8 terminal, the columns of what
// stands before it.
int ShownColumn(bool utf8, const uint8_t* cells, size_t length, int col);

// Whether a row of |cols| |cells| holds a typed character of several bytes, shown
// in one column on a UTF-8 terminal: the row's columns then do not follow its cells.
bool HasSeveralByteText(bool utf8, const uint8_t* cells, int cols);

}  // namespace console
