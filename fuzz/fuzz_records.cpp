// "records.ini" of any bytes. What the program would write for the records it read reads back
// as the same records without a complaint.
#include <string>

#include "front/records.h"
#include "fuzzhome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    typerecords r;
    records_parse(std::string_view((const char *)data, size), &r);
    typerecords back;
    fuzz_require(records_parse(records_text(r), &back).empty(),
                 "what the program writes is refused");
    fuzz_require(back.practicescore == r.practicescore && back.practicechain == r.practicechain,
                 "a record did not read back");
    return 0;
}
