// Path strings and numbered image file names.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "q4_filename.h"

// The return value is the count of trailing digits before the extension; digits come back as text
// so leading zeros survive, and base drops the directory.
TEST(FileName, ImageNamesParseIntoBaseDigitsAndExtension) {
  char base[64], ext[64], digits[64];
  EXPECT_EQ(file_name_parse_image_file_name("/shots/take_0042.tif", base, ext, digits), 4);
  EXPECT_STREQ(base, "take_");
  EXPECT_STREQ(digits, "0042");
  EXPECT_STREQ(ext, ".tif");

  // A name without digits is not an error: 0 with an empty digits string.
  EXPECT_EQ(file_name_parse_image_file_name("clip.tif", base, ext, digits), 0);
  EXPECT_STREQ(base, "clip");
  EXPECT_STREQ(digits, "");
  EXPECT_STREQ(ext, ".tif");

  // Only the last extension counts; all-digit names have an empty base.
  EXPECT_EQ(file_name_parse_image_file_name("a/b.c/12345.tar.gz", base, ext, nullptr), 0);
  EXPECT_STREQ(base, "12345.tar");
  EXPECT_STREQ(ext, ".gz");
  // An all-digit name returns its 3 digits with an empty base.
  EXPECT_EQ(file_name_parse_image_file_name("dir/007.dpx", base, ext, digits), 3);
  EXPECT_STREQ(base, "");
  EXPECT_STREQ(digits, "007");
  // The digit run stops at the directory.
  EXPECT_EQ(file_name_parse_image_file_name("/99/1.sgi", base, ext, digits), 1);
  EXPECT_STREQ(digits, "1");
}

// Each output starts as "junk" to show that a refusal clears all three.
TEST(FileName, ImageNamesWithoutExtensionAreRefused) {
  char base[64] = "junk", ext[64] = "junk", digits[64] = "junk";
  // A name whose only dot leads it has no extension.
  EXPECT_EQ(file_name_parse_image_file_name("/a/.hidden", base, ext, digits), -1);
  EXPECT_STREQ(base, "");
  EXPECT_STREQ(ext, "");
  EXPECT_STREQ(digits, "");
  EXPECT_EQ(file_name_parse_image_file_name("dir.v2/frame", base, ext, digits), -1);
  EXPECT_EQ(file_name_parse_image_file_name("", base, ext, digits), -1);
  // A null path or a null output buffer gives -1.
  EXPECT_EQ(file_name_parse_image_file_name(nullptr, base, ext, digits), -1);
  EXPECT_EQ(file_name_parse_image_file_name("x.tif", nullptr, ext, digits), -1);
}

TEST(FileName, ImageNamesFormatAndRoundTrip) {
  char out[128];
  EXPECT_EQ(file_name_format_image_file_name("take_", ".tif", 42, 4, out, sizeof out), 13);
  EXPECT_STREQ(out, "take_0042.tif");
  // A missing dot is added to the extension; width 0 leaves the number out entirely, so the result
  // is "take_.tif" of length 9.
  EXPECT_EQ(file_name_format_image_file_name("take_", "tif", 42, 0, out, sizeof out), 9);
  EXPECT_STREQ(out, "take_.tif");
  // The width is a minimum, so 123456 at width 3 keeps all six digits.
  file_name_format_image_file_name("f", "cin", 123456, 3, out, sizeof out);  // wider frames are not cut
  EXPECT_STREQ(out, "f123456.cin");
  // A name longer than its room is measured whole and cut to the room.
  EXPECT_EQ(file_name_format_image_file_name("f", "cin", 7, 200, out, 8), 205);
  EXPECT_STREQ(out, "f000000");

  // The digit count from the parse serves as the width, so zero padding comes back exactly;
  // "a1b000" tests that only trailing digits count.
  const char* names[] = {"shot_0001.dpx", "a1b000.sgi", "frame12.jpeg"};
  for (const char* name : names) {
    char base[64], ext[64], digits[64];
    const int n = file_name_parse_image_file_name(name, base, ext, digits);
    ASSERT_GT(n, 0) << name;
    file_name_format_image_file_name(base, ext, atoi(digits), n, out, sizeof out);
    EXPECT_STREQ(out, name);
  }
}

// With a null out the functions still return a string, so the result comes from storage of their
// own.
TEST(FileName, ComponentsAndDirectories) {
  char out[Q4_PATH_SIZE];
  EXPECT_STREQ(file_name_before_lastcomponent("/a/b/a", out), "/a/b");
  EXPECT_STREQ(out, "/a/b");
  // A one-component path, absolute or bare, has "" before it rather than "/".
  EXPECT_STREQ(file_name_before_lastcomponent("/top", nullptr), "");
  EXPECT_STREQ(file_name_before_lastcomponent("bare", out), "");
  EXPECT_STREQ(out, "");

  // Component 0 of an absolute path keeps its leading slash; out-of-range indices and null paths
  // give nullptr.
  EXPECT_STREQ(file_name_component("/usr/lib", 0, out), "/usr");
  EXPECT_STREQ(file_name_component("/usr/lib", 1, nullptr), "lib");
  EXPECT_EQ(file_name_component("/usr/lib", 2, out), nullptr);
  EXPECT_EQ(file_name_component("/usr/lib", -1, out), nullptr);
  EXPECT_EQ(file_name_component(nullptr, 0, out), nullptr);
  // The empty component between the doubled slashes is counted, which pushes "b" to index 2.
  EXPECT_STREQ(file_name_component("a//b", 1, out), "");
  EXPECT_STREQ(file_name_component("a//b", 2, out), "b");
  EXPECT_STREQ(file_name_component("rel/x", 0, out), "rel");

  // add_component puts a slash only between components, none before the first.
  char path[64] = "";
  file_name_add_component(path, "one");
  file_name_add_component(path, "two");
  EXPECT_STREQ(path, "one/two");
  // An empty or null directory leaves the file name alone, with no slash.
  EXPECT_STREQ(file_name_concat("/d", "f"), "/d/f");
  EXPECT_STREQ(file_name_concat("", "f"), "f");
  EXPECT_STREQ(file_name_concat(nullptr, "f"), "f");
  EXPECT_STREQ(file_name_lastcomponent("/x/y.z"), "y.z");
  EXPECT_STREQ(file_name_lastcomponent("plain"), "plain");
}

TEST(FileName, ResultsTooLongForTheSharedBufferAreRefusedNotCut) {
  // 4095 characters fit with their terminator; one more would be cut to a
  // path naming something else.
  const std::string dir(4000, 'd');
  // 4000 + 1 + 94 makes 4095 characters, the longest that fits; 95 would make 4096 and is refused.
  char out[Q4_PATH_SIZE] = "untouched";
  ASSERT_NE(file_name_concat(dir.c_str(), std::string(94, 'n').c_str()), nullptr);
  EXPECT_EQ(std::string(file_name_concat(dir.c_str(), std::string(94, 'n').c_str())),
            dir + "/" + std::string(94, 'n'));
  EXPECT_EQ(file_name_concat(dir.c_str(), std::string(95, 'n').c_str()), nullptr);
  EXPECT_EQ(file_name_concat(nullptr, std::string(4096, 'n').c_str()), nullptr);

  const std::string fits(4095, 'p'), over(4096, 'p');
  EXPECT_EQ(std::string(file_name_before_lastcomponent((fits + "/last").c_str(), out)), fits);
  EXPECT_EQ(file_name_before_lastcomponent((over + "/last").c_str(), nullptr), nullptr);
  EXPECT_EQ(std::string(file_name_component(("/a/" + fits + "/b").c_str(), 1, nullptr)), fits);
  // A refused result leaves out untouched.
  std::strcpy(out, "untouched");
  EXPECT_EQ(file_name_component(("/a/" + over + "/b").c_str(), 1, out), nullptr);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(file_name_component(over.c_str(), 0, nullptr), nullptr);
  // An overlong component blocks only the requests that would return it.
  EXPECT_STREQ(file_name_component(("/a/" + over + "/b").c_str(), 2, nullptr), "b");
}

TEST(FileName, Extensions) {
  // The search for the dot does not stop at slashes, so "/a.b/c" yields "b/c".
  EXPECT_STREQ(file_name_extension("/a.b/c"), "b/c");  // the search spans slashes
  EXPECT_STREQ(file_name_extension("noext"), "");
  char out[64];
  EXPECT_TRUE(file_name_strip_extension("a.b.c", out));
  EXPECT_STREQ(out, "a.b");
  // A trailing dot is kept, so "name." comes back unchanged.
  EXPECT_TRUE(file_name_strip_extension("name.", out));
  EXPECT_STREQ(out, "name.");
  EXPECT_TRUE(file_name_strip_extension("plain", out));
  EXPECT_STREQ(out, "plain");
  EXPECT_FALSE(file_name_strip_extension(nullptr, out));
  EXPECT_FALSE(file_name_strip_extension("a", nullptr));

  char text[] = "a b\tc/d";
  // Blanks and tabs both become the replacement; a third argument of 0 leaves slashes alone.
  file_name_clean(text, '_', 0);
  EXPECT_STREQ(text, "a_b_c/d");
  char slashes[] = "x y/z";
  // Slashes, including the one just made from the blank, become ':'.
  file_name_clean(slashes, '/', ':');  // a blank turned slash becomes ':' too
  EXPECT_STREQ(slashes, "x:y:z");
  EXPECT_LT(file_name_compare("a", "b"), 0);
}
