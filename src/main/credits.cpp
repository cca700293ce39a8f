/*
 * Appends the credits screen to a step list as colour changes and fixed texts, all under the
 * caller's step number and in the order they are to run.
 */
#include "main/screen_steps.h"

namespace quill {
namespace {

// Named arrays, because a string literal cannot itself be a template argument.
constexpr char author[] = "Written by Marta Quillfeather";
constexpr char contact[] = "Letters and ideas: quillwand@example.org";
constexpr char address1[] = "Quillwand Software";
constexpr char address2[] = "17 Larkspur Lane";
constexpr char address3[] = "Fernhollow, OR 97999";
constexpr char plea1[] = "If this program is of use to you,";
constexpr char plea2[] = "a donation of $5.00 to the above address";
constexpr char plea3[] = "would be appreciated.";
constexpr char closing[] = "Happy compressing!";

}  // namespace

void addCreditsSteps(StepListBuilder& list, int16_t number) {
  list.part(number, setColorStep<9>);
  list.line<10, 19, productTitle>(number);
  list.line<11, 19, author>(number);
  list.line<12, 19, contact>(number);
  list.line<13, 19, address1>(number);
  list.line<14, 29, address2>(number);
  list.line<15, 29, address3>(number);
  // Colours the lines added after it, so the order of these calls matters.
  list.part(number, setColorStep<15>);
  list.line<17, 19, plea1>(number);
  list.line<18, 19, plea2>(number);
  list.line<19, 19, plea3>(number);
  list.part(number, setColorStep<7>);
  // Starting at column 60, the 18 characters end at column 77 of 80.
  list.line<23, 60, closing>(number);
}

}  // namespace quill
