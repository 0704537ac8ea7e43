// The directory search: DOS wildcards over a sorted snapshot of regular files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/dos/files.hpp"
#include "platform/dos/find.hpp"
#include "platform/dos/names.hpp"
#include "support/test_support.hpp"

namespace {

// Walks a search the way a DOS program does: dos_find_first with attribute 0, then dos_find_next
// on the same record until a nonzero code, collecting each name. first_rc gets the first call's
// code and last_rc the code that ended the loop, so an empty result can be told apart as no match
// (2) or no path (3).
std::vector<std::string> find_all(const std::string& pattern, int16_t* first_rc = nullptr, int16_t* last_rc = nullptr) {
    FindRec f;
    std::vector<std::string> names;
    int16_t rc = dos_find_first(pattern, 0, f);
    if (first_rc) *first_rc = rc;
    while (rc == 0) {
        names.push_back(f.name);
        rc = dos_find_next(f);
    }
    if (last_rc) *last_rc = rc;
    return names;
}

using V = std::vector<std::string>;

TEST(DosFind, WildcardsCaseAndOrder) {
    zt::TempDir d;
    for (const char* n : {"b.cmp", "A.CMP", "c.Cmp", "pic.tga", "README", "x.cmp.bak", "ab.cmp", ".hidden.cmp"})
        zt::write_file(d / n, std::string("x"));
    mkdir((d / "dir.cmp").c_str(), 0755);  // directories are never found
    struct Case {
        const char* pattern;
        V want;
    } cases[] = {
        {"*.cmp", {"A.CMP", "ab.cmp", "b.cmp", "c.Cmp"}},
        {"*.CMP", {"A.CMP", "ab.cmp", "b.cmp", "c.Cmp"}},
        {"?.cmp", {"A.CMP", "b.cmp", "c.Cmp"}},
        {"a?.cmp", {"A.CMP", "ab.cmp"}},  // '?' also matches nothing at a field's end
        {"*", {"A.CMP", "README", "ab.cmp", "b.cmp", "c.Cmp", "pic.tga", "x.cmp.bak"}},
        {"*.*", {"A.CMP", "README", "ab.cmp", "b.cmp", "c.Cmp", "pic.tga", "x.cmp.bak"}},
        {"readme", {"README"}},
        {"*.bak", {"x.cmp.bak"}},
        {".*", {".hidden.cmp"}},  // dotfiles only when the pattern asks for them
        {"PIC.TGA", {"pic.tga"}},
    };
    // Expected lists are in byte order, so uppercase sorts first: "A.CMP" (0x41) and "README" come
    // before "ab.cmp" (0x61). The pattern is streamed so that a failing case names itself.
    for (const auto& c : cases) EXPECT_EQ(find_all(d / c.pattern), c.want) << c.pattern;
}

TEST(DosFind, CodesAndTheSnapshot) {
    zt::TempDir d;
    int16_t first, last;
    EXPECT_TRUE(find_all(d / "*.cmp", &first).empty());
    EXPECT_EQ(first, 2);  // no such file
    EXPECT_TRUE(find_all(d / "nodir/*.cmp", &first).empty());
    EXPECT_EQ(first, 3);  // no such path
    zt::write_file(d / "one.cmp", std::string("x"));
    zt::write_file(d / "two.cmp", std::string("x"));
    FindRec f;
    // An uppercase pattern still finds lowercase names, and the sorted snapshot puts one.cmp
    // before two.cmp.
    ASSERT_EQ(dos_find_first(d / "*.CMP", 0, f), 0);
    EXPECT_EQ(f.name, "one.cmp");
    EXPECT_EQ(f.size, 1u);
    zt::write_file(d / "three.cmp", std::string("x"));  // made during the walk: not visited
    EXPECT_EQ(dos_find_next(f), 0);
    EXPECT_EQ(f.name, "two.cmp");
    EXPECT_EQ(dos_find_next(f), DOSERR_NO_MORE);
    // Once the walk is over, further calls keep returning DOSERR_NO_MORE.
    EXPECT_EQ(dos_find_next(f), DOSERR_NO_MORE);
    // A directory part in another case and with backslashes.
    mkdir((d / "Pics").c_str(), 0755);
    zt::write_file(d / "Pics/p.cmp", std::string("x"));
    EXPECT_EQ(find_all(d.path + "\\PICS\\*.cmp", nullptr, &last), V{"p.cmp"});
    EXPECT_EQ(last, DOSERR_NO_MORE);
}

TEST(DosNames, WildMatchFields) {
    // Name and extension are matched as separate fields: "pic.tgax" fails on its extension, and
    // "README" fails because its extension is empty.
    EXPECT_TRUE(dos_wild_match("*.TGA", "pic.tga"));
    EXPECT_FALSE(dos_wild_match("*.TGA", "pic.tgax"));
    EXPECT_TRUE(dos_wild_match("P*C.*", "PIC.X"));
    EXPECT_FALSE(dos_wild_match("*.TGA", "README"));
    EXPECT_TRUE(dos_wild_match("PIC??.TGA", "PIC.TGA"));
    EXPECT_FALSE(dos_wild_match("PIC?.TGA", "PI.TGA"));
    EXPECT_TRUE(dos_wild_match("*", "a.b.c"));
}

}  // namespace
