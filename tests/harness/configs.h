// Configuration files as kavrocfg writes them, for the tests and benchmarks of what
// reads them.
#pragma once

// The documented example, byte for byte: joysticks 1 to 3 on the paper-end line at
// addresses 0 to 14 and joysticks 4 to 6 on the busy line, each in the order left,
// right, up, down, fire; joystick 3's extra at 15 busy; 15 paper-end not assigned
// (" 1 *"). 190 bytes, CR LF between the lines and none after the last.
constexpr char kWorkedExampleFile[] =
    "0  1 l 4 l\r\n1  1 r 4 r\r\n2  1 u 4 u\r\n3  1 d 4 d\r\n4  1 f 4 f\r\n"
    "5  2 l 5 l\r\n6  2 r 5 r\r\n7  2 u 5 u\r\n8  2 d 5 d\r\n9  2 f 5 f\r\n"
    "10 3 l 6 l\r\n11 3 r 6 r\r\n12 3 u 6 u\r\n13 3 d 6 d\r\n14 3 f 6 f\r\n15 1 * 3 *";
