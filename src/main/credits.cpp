#include "main/screen_steps.h"

namespace quill {
namespace {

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
  list.part(number, locateStep<10, 19>);
  list.part(number, printLineStep<productTitle>);
  list.part(number, locateStep<11, 19>);
  list.part(number, printLineStep<author>);
  list.part(number, locateStep<12, 19>);
  list.part(number, printLineStep<contact>);
  list.part(number, locateStep<13, 19>);
  list.part(number, printLineStep<address1>);
  list.part(number, locateStep<14, 29>);
  list.part(number, printLineStep<address2>);
  list.part(number, locateStep<15, 29>);
  list.part(number, printLineStep<address3>);
  list.part(number, setColorStep<15>);
  list.part(number, locateStep<17, 19>);
  list.part(number, printLineStep<plea1>);
  list.part(number, locateStep<18, 19>);
  list.part(number, printLineStep<plea2>);
  list.part(number, locateStep<19, 19>);
  list.part(number, printLineStep<plea3>);
  list.part(number, setColorStep<7>);
  list.part(number, locateStep<23, 60>);
  list.part(number, printLineStep<closing>);
}

}  // namespace quill
