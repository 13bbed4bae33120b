// Builds zip archives byte by byte for the tests, including broken ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ziptest {

struct Entry {
    std::string name;  // as stored
    std::string data;
    bool deflate = true;
    uint32_t dosDateTime = 0x4ECF5A8F;  // 2019-06-15 11:20:30
    uint32_t externalAttributes = 0x20;
    // Breakage: a declared size other than the real one, a wrong CRC.
    bool overrideSize = false;
    uint32_t declaredSize = 0;
    bool badCrc = false;
    uint32_t flags = 0;  // general purpose bits (0x800: the name is UTF-8)
    std::string localExtra;
    std::string centralExtra;
    // The directory record names the local header of this earlier entry and none is written for
    // this one (the data of both is one).
    int sameLocalAs = -1;
};

Entry File(const std::string& name, const std::string& data);
Entry Folder(const std::string& name);

std::vector<unsigned char> Build(const std::vector<Entry>& entries);

// An extra field block of one field: tag, size and data.
std::string ExtraField(uint16_t tag, const std::string& data);

// Text that deflate shrinks but that is not one repeated byte.
std::string Sample(size_t size, unsigned seed);

}  // namespace ziptest
