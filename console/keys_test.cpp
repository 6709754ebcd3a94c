// The key decoder against the byte sequences real terminals send.

#include "console/keys.h"

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace console {

namespace {

// Decodes |bytes| one at a time; |flush| ends the input as the console does when
// nothing more arrives in time.
// The answers to the status query among them go to |answers|, the terminal's
// other replies to |others|.
std::string Decode(const std::string& bytes, bool flush = true, int* answers = nullptr,
                   int* others = nullptr) {
  // A new decoder for each call, so no held sequence or count carries over from one case to the
  // next. Its answerAwaited stays false, which is why the table expects ESC [ 1 ; 2 R to read as
  // Shift-F3.
  KeyDecoder decoder;
  std::string keys;
  // One byte per call, as the decoder takes them: every longer sequence in a case is therefore
  // also held half done between calls.
  for (char ch : bytes) DecodeKeyByte(&decoder, static_cast<uint8_t>(ch), &keys);
  // The flush has to follow the last byte and come before the counts are read. Without it a lone
  // ESC would still be held and the "lone Escape" case would yield no key.
  if (flush) FlushKeyDecoder(&decoder, &keys);
  if (answers != nullptr) *answers = decoder.statusAnswers;
  if (others != nullptr) *others = decoder.otherReplies;
  return keys;
}

// The two bytes an extended key reads as: Scan(72) is 0 then 72. The zero is built with a count
// because a "\0" literal converted to std::string ends at its first NUL and would be empty. Codes
// above 127, such as 133 for F11, keep their byte value through the cast to char.
std::string Scan(int code) { return std::string(1, '\0') + static_cast<char>(code); }

// One row of the table: what goes in, the keys that must come out and how many terminal replies
// must be counted. A row that leaves out the two counts still checks them, as zero.
struct KeyCase {
  // Shown when the row fails and also made into the test's name, so it needs to say which key or
  // reply the bytes stand for.
  const char* terminal;
  // A plain literal here stops at its first NUL; bytes that hold one need the length given, as in
  // the Ctrl-At row, where std::string("a\0", 2) keeps both.
  std::string bytes;
  std::string keys;
  int answers = 0;  // answers to the status query among the bytes
  int others = 0;   // the terminal's other replies among them
};

// Some literals are split because a hex escape takes every hex digit after it: "\x1b" followed by
// "1" in one literal would be read as the single escape \x1b1. Keep the split when adding a row
// whose next character is 0 to 9 or a to f, in either case.
const KeyCase kKeyCases[] = {
    {"plain text", "aZ 9~", "aZ 9~"},
    {"Enter", "\r", "\r"},
    {"Backspace as BS", "\b", "\b"},
    {"Backspace as DEL", "\x7f", "\b"},
    {"high bytes", "\xe4\xff", "\xe4\xff"},
    {"Ctrl-At sends NUL", std::string("a\0", 2), "a" + Scan(3)},
    {"lone Escape", "\x1b", "\x1b"},
    {"xterm Up", "\x1b[A", Scan(72)},
    {"xterm Down", "\x1b[B", Scan(80)},
    {"xterm Right", "\x1b[C", Scan(77)},
    {"xterm Left", "\x1b[D", Scan(75)},
    {"application Up", "\x1bOA", Scan(72)},
    {"application Down", "\x1bOB", Scan(80)},
    {"application Right", "\x1bOC", Scan(77)},
    {"application Left", "\x1bOD", Scan(75)},
    {"xterm Home", "\x1b[H", Scan(71)},
    {"xterm End", "\x1b[F", Scan(79)},
    {"application Home", "\x1bOH", Scan(71)},
    {"application End", "\x1bOF", Scan(79)},
    {"vt220 Home", "\x1b[1~", Scan(71)},
    {"vt220 End", "\x1b[4~", Scan(79)},
    {"rxvt Home", "\x1b[7~", Scan(71)},
    {"rxvt End", "\x1b[8~", Scan(79)},
    {"Insert", "\x1b[2~", Scan(82)},
    {"Delete", "\x1b[3~", Scan(83)},
    {"PgUp", "\x1b[5~", Scan(73)},
    {"PgDn", "\x1b[6~", Scan(81)},
    {"xterm F1", "\x1bOP", Scan(59)},
    {"xterm F2", "\x1bOQ", Scan(60)},
    {"xterm F3", "\x1bOR", Scan(61)},
    {"xterm F4", "\x1bOS", Scan(62)},
    {"vt220 F1", "\x1b[11~", Scan(59)},
    {"vt220 F4", "\x1b[14~", Scan(62)},
    {"F5", "\x1b[15~", Scan(63)},
    {"F6", "\x1b[17~", Scan(64)},
    {"F7", "\x1b[18~", Scan(65)},
    {"F8", "\x1b[19~", Scan(66)},
    {"F9", "\x1b[20~", Scan(67)},
    {"F10", "\x1b[21~", Scan(68)},
    {"F11", "\x1b[23~", Scan(133)},
    {"F12", "\x1b[24~", Scan(134)},
    {"linux console F1", "\x1b[[A", Scan(59)},
    {"linux console F5", "\x1b[[E", Scan(63)},
    {"xterm Ctrl-Up", "\x1b[1;5A", Scan(72)},
    {"xterm Shift-End", "\x1b[1;2F", Scan(79)},
    {"xterm Ctrl-F1", "\x1b[1;5P", Scan(59)},
    {"xterm Alt-Delete", "\x1b[3;3~", Scan(83)},
    {"xterm Ctrl-F12", "\x1b[24;5~", Scan(134)},
    {"old xterm Shift-F1", "\x1bO2P", Scan(59)},
    {"rxvt Shift-Up", "\x1b[a", Scan(72)},
    {"rxvt Ctrl-Left", "\x1bOd", Scan(75)},
    {"rxvt Shift-PgUp", "\x1b[5$", Scan(73)},
    {"rxvt Ctrl-Delete", "\x1b[3^", Scan(83)},
    {"rxvt Ctrl-Shift-Home", "\x1b[7@", Scan(71)},
    {"keypad 5", "\x1b[E", Scan(76)},
    {"Shift-Tab", "\x1b[Z", Scan(15)},
    {"application keypad Enter and digits", "\x1bOM\x1bOp\x1bOy\x1bOk", "\r09+"},
    {"CSI u Escape", "\x1b[27u", "\x1b"},
    {"modifyOtherKeys Ctrl-Enter", "\x1b[27;5;13~", "\r"},
    {"keys one after another", "a\x1b[Ab\x1bOPc", "a" + Scan(72) + "b" + Scan(59) + "c"},
    {"Alt-x",
     "\x1b"
     "x",
     Scan(45)},
    {"Alt-Shift-Q and Alt-M", "\x1bQ\x1bm", Scan(16) + Scan(50)},
    {"Alt-1, Alt-0 and Alt-minus",
     "\x1b"
     "1\x1b"
     "0\x1b-",
     Scan(120) + Scan(129) + Scan(130)},
    {"Alt-Shift-O when nothing follows", "\x1bO", Scan(24)},
    {"Alt with a key of no PC code is no key", "\x1b;\x1b\r\x1b\x7f", ""},
    {"Alt with a UTF-8 letter is no key", "\x1b\xc3\xa9x", "x"},
    {"Escape twice", "\x1b\x1b", "\x1b\x1b"},
    {"Escape then a sequence", "\x1b\x1b[B", "\x1b" + Scan(80)},
    {"unfinished sequence is dropped", "\x1b[", ""},
    {"a sequence cut by a control byte: the control key stays", "\x1b[1\r", "\r"},
    {"a sequence cut by a high byte is dropped whole", "\x1bO\xffx", "x"},
    {"a sequence cut by a UTF-8 letter is dropped whole", "\x1b[\xc3\xa9x", "x"},
    {"a sequence cut by ESC: the new one counts", "\x1b[1\x1b[A", Scan(72)},
    {"OSC string ended by BEL is no key", "\x1b]0;title\x07x", "x", 0, 1},
    {"OSC string ended by ESC \\ is no key", "\x1b]11;rgb:0/0/0\x1b\\x", "x", 0, 1},
    {"OSC string cut by a key sequence", "\x1b]0;t\x1b[Ax", Scan(72) + "x", 0, 1},
    {"unfinished OSC string is dropped", "\x1b]0;ti", "", 0, 1},
    {"APC and PM strings are no keys", "\x1b_a\x07\x1b^b\x07", "", 0, 2},
    {"focus report is no key", "\x1b[I\x1b[O", ""},
    {"unknown tilde key is no key", "\x1b[99~", ""},
    {"unknown linux console key is no key", "\x1b[[Z", ""},
    {"overlong sequence is dropped", "\x1b[" + std::string(40, '1') + "~x", "x"},
    {"status answer is no key", "\x1b[0n", "", 1},
    {"not-ready status answer is no key", "\x1b[3n", "", 1},
    {"keys around an answer stay in order", "a\x1b[A\x1b[0n\x1b[Bb",
     "a" + Scan(72) + Scan(80) + "b", 1},
    {"Escape just before an answer", "\x1b\x1b[0nx", "\x1bx", 1},
    {"answers one after another", "\x1b[0n\x1b[0nq\x1b[0n", "q", 3},
    {"private status report is no answer", "\x1b[?0n", "", 0, 1},
    {"other status numbers are no answer", "\x1b[5n\x1b[00n\x1b[0;0n", "", 0, 3},
    {"an answer cut by a control byte is no answer", "\x1b[0\rn", "\rn"},
    // What a terminal sends of its own, answering oddly, is never a key, however
    // like one it ends.
    {"xterm Shift-F3", "\x1b[1;2R", Scan(61)},
    {"cursor report is not F3", "a\x1b[24;80Rb", "ab", 0, 1},
    {"cursor report past the modifiers is not F3", "\x1b[1;80R", "", 0, 1},
    {"attributes reports are not Right", "\x1b[?64;1;2c\x1b[>41;320;0c", "", 0, 2},
    {"rxvt Shift-Right", "\x1b[c", Scan(77)},
    {"mode reports are not Home and y", "\x1b[?1;2$y\x1b[4;2$y", "", 0, 2},
    {"window report", "\x1b[8;25;80t", "", 0, 1},
    {"8-bit status answer",
     "\x9b"
     "0n",
     "", 1},
    {"8-bit cursor report",
     "a\x9b"
     "24;80Rb",
     "ab", 0, 1},
    {"a raw CSI typed clears nothing and is no key",
     "A\x9b"
     "2JCD",
     "ACD", 0, 1},
    {"DCS reply", "\x1bP1$r0m\x1b\\x", "x", 0, 1},
    {"8-bit DCS reply ended by ST",
     "\x90"
     "1$r0m\x9cx",
     "x", 0, 1},
    {"OSC reply holding a character with 0x9C in it",
     "\x9d"
     "2;\xc9\x9c\x07x",
     "x", 0, 1},
    {"other C1 controls are no keys", "\x85\x84x", "x"},
    {"0x9B continuing a UTF-8 character is typed", "\xc4\x9b", "\xc4\x9b"},
    {"Alt-Shift-P when nothing follows", "\x1bP", Scan(25)},
    {"Alt-Shift-X when nothing follows", "\x1bX", Scan(45)},
};

// Holds no state of its own; it only makes each row a separate test, so that one failing row
// neither stops nor hides the others.
class KeyTable : public testing::TestWithParam<KeyCase> {};

// Runs one row through Decode with the final flush and checks keys and both counts, so a reply
// that is swallowed without being counted fails just as one that leaks out as a key.
TEST_P(KeyTable, DecodesAsThePcKeyboardReads) {
  // No count can be -1, so a total that Decode did not store cannot pass for the zero most rows
  // expect.
  int answers = -1;
  int others = -1;
  // EXPECT rather than ASSERT: the counts below are still compared when the keys differ. The
  // strings compare by length, so the zero bytes of extended keys count too.
  EXPECT_EQ(Decode(GetParam().bytes, true, &answers, &others), GetParam().keys)
      << GetParam().terminal;
  EXPECT_EQ(answers, GetParam().answers) << GetParam().terminal;
  EXPECT_EQ(others, GetParam().others) << GetParam().terminal;
}

// The same six bytes go to two new decoders that differ only in answerAwaited. With it false they
// give 0 and 61 and no reply; with it true, no key and one reply.
TEST(KeyDecoder, ACursorReportOnRowOneIsAReplyWhileAnAnswerIsAwaited) {
  // CSI 1 ; 2 R is Shift-F3, and the cursor at row 1, column 2: a terminal that
  // answers the status query with a cursor report sends it with the cursor there.
  for (bool awaited : {false, true}) {
    // Names the pass in a failure message, since both run the same checks.
    SCOPED_TRACE(awaited ? "answer awaited" : "no answer awaited");
    KeyDecoder decoder;
    // Set before the first byte, as the caller would have it when a query is already out.
    decoder.answerAwaited = awaited;
    std::string keys;
    for (char ch : std::string("\x1b[1;2R"))
      DecodeKeyByte(&decoder, static_cast<uint8_t>(ch), &keys);
    // No flush is needed first: the final R completes the sequence either way.
    EXPECT_EQ(keys, awaited ? "" : Scan(61));
    EXPECT_EQ(decoder.otherReplies, awaited ? 1 : 0);
  }
}

// Test names must be unique and made of letters, digits and underscores, so the label is stripped
// to its letters and digits and the row's index is added: "xterm Up", row 7, becomes xtermUp_7. A
// row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Sequences, KeyTable, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                           std::string name;
                           for (const char* p = info.param.terminal; *p != 0; ++p) {
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char may hold.
                             if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name + "_" + std::to_string(info.index);
                         });

// Each prefix could still grow into a longer sequence, so without a flush it must give no key yet
// and report itself pending; otherwise the caller would not wait for the rest.
TEST(KeyDecoder, WaitsForTheRestOfASequence) {
  for (std::string prefix :
       {"\x1b", "\x1b[", "\x1bO", "\x1b[1", "\x1b[1;", "\x1b[1;5", "\x1b[[", "\x1b]0;t"}) {
    KeyDecoder decoder;
    std::string keys;
    for (char ch : prefix) DecodeKeyByte(&decoder, static_cast<uint8_t>(ch), &keys);
    // The message leaves out the leading ESC, to keep a control byte out of the test's output; for
    // the lone ESC it is empty. A prefix added here must not be empty, or substr(1) would throw.
    EXPECT_TRUE(KeyDecoderPending(decoder)) << prefix.substr(1);
    EXPECT_EQ(keys, "") << prefix.substr(1);
  }
}

// Covers three ways a key ends: a plain character, a letter as the final byte (ESC [ A) and a
// tilde (ESC [ 15 ~). After the last one nothing may be held, or the caller would wait for bytes
// that are not coming.
TEST(KeyDecoder, IsIdleAfterCompleteKeys) {
  KeyDecoder decoder;
  std::string keys;
  for (char ch : std::string("a\x1b[Ab\x1b[15~"))
    DecodeKeyByte(&decoder, static_cast<uint8_t>(ch), &keys);
  EXPECT_FALSE(KeyDecoderPending(decoder));
  EXPECT_EQ(keys, "a" + Scan(72) + "b" + Scan(63));
  // Flushing an idle decoder must add nothing; a leftover ESC would show up here as an extra
  // Escape key.
  FlushKeyDecoder(&decoder, &keys);
  EXPECT_EQ(keys, "a" + Scan(72) + "b" + Scan(63));
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
  // The console may see ESC alone in one read and the rest in the next; as long
  // as the rest arrives before the wait ends it is one key.
  KeyDecoder decoder;
  std::string keys;
  DecodeKeyByte(&decoder, 0x1b, &keys);
  // ESC alone gives nothing yet: whether it is the Escape key is settled only by the next byte or
  // by a flush.
  EXPECT_EQ(keys, "");
  // The same decoder goes on, since the held ESC lives in it. A flush between the two reads would
  // have turned that ESC into the Escape key.
  for (char ch : std::string("[6~")) DecodeKeyByte(&decoder, static_cast<uint8_t>(ch), &keys);
  EXPECT_EQ(keys, Scan(81));
}

}  // namespace

}  // namespace console
