#include "persistent/format.hpp"

#include <cerrno>

#include "base/debug.hpp"
#include "persistent/storage.hpp"
#include "test_support.hpp"

namespace kx::persistent::testing {
namespace {

using FormatTest = TempDirTest;

TEST_F(FormatTest, BothFormatsReadEitherLayout) {
  auto pretty = serialize(StorageFormat::JsonPretty, "counter", Counter{7});
  auto compact = serialize(StorageFormat::Json, "counter", Counter{7});
  EXPECT_EQ(pretty.value(), "{\n  \"value\": 7\n}");
  EXPECT_EQ(compact.value(), "{\"value\":7}");
  EXPECT_EQ(deserialize<Counter>(StorageFormat::Json, "counter", *pretty).value(), Counter{7});
  EXPECT_EQ(deserialize<Counter>(StorageFormat::JsonPretty, "counter", *compact).value(), Counter{7});
}

TEST_F(FormatTest, FailuresAreLoggedWithTheFormatsWording) {
  auto bad = serialize(StorageFormat::JsonPretty, "counter", Counter{-1});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), PersistenceError::Kind::JsonSerialization);
  EXPECT_TRUE(logged("ERROR persistent::format: failed to serialize counter to pretty JSON\n\n"
                     "negative values cannot be written"))
      << log_text();

  auto unparsable = deserialize<Counter>(StorageFormat::Json, "counter", "{]");
  ASSERT_FALSE(unparsable);
  EXPECT_EQ(unparsable.error().kind(), PersistenceError::Kind::JsonDeserialization);
  EXPECT_EQ(unparsable.error().to_string(), "expected value at line 1 column 2");
  EXPECT_TRUE(logged("ERROR persistent::format: failed to parse counter as JSON\n\n"
                     "expected value at line 1 column 2"))
      << log_text();

  auto not_utf8 = deserialize<Counter>(StorageFormat::JsonPretty, "counter", "{\"value\": 1\xff}");
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().kind(), PersistenceError::Kind::Encoding);
  EXPECT_TRUE(logged("ERROR persistent::format: failed to decode counter as UTF-8\n\n"
                     "invalid utf-8 sequence of 1 bytes from index 11"))
      << log_text();
}

TEST(Utf8, ErrorPositions) {
  struct Case {
    std::string_view bytes;
    std::size_t valid_up_to;
    std::optional<std::uint8_t> error_len;
  };
  const Case cases[] = {
      {"ab\x80", 2, 1},                  // stray continuation byte
      {"a\xc3(", 1, 1},                  // lead byte followed by a non-continuation
      {"a\xe2\x82", 1, std::nullopt},    // input ends inside a sequence
      {"\xed\xa0\x80", 0, 1},            // surrogate half
      {"\xf0\x9f\x98(", 0, 3},           // three good bytes, then a bad one
      {"\xc0\xaf", 0, 1},                // overlong form
  };
  for (const auto& c : cases) {
    auto r = detail::validate_utf8(c.bytes);
    ASSERT_FALSE(r) << c.bytes;
    EXPECT_EQ(r.error().valid_up_to, c.valid_up_to) << c.bytes;
    EXPECT_EQ(r.error().error_len, c.error_len) << c.bytes;
  }
  EXPECT_TRUE(detail::validate_utf8("plain, äöü, \xf0\x9f\x98\x80"));
}

TEST(PersistenceErrorForms, DisplayIsTheCarriedErrorAndDebugNamesTheVariant) {
  auto fs_error = PersistenceError::filesystem(IoError::from_errno(ENOENT));
  EXPECT_EQ(fs_error.to_string(), "No such file or directory (os error 2)");
  EXPECT_EQ(kx::debug(fs_error),
            "Filesystem(Os { code: 2, kind: NotFound, message: \"No such file or directory\" })");
  auto zero = PersistenceError::filesystem(IoError::custom("WriteZero", "failed to write whole buffer"));
  EXPECT_EQ(zero.debug(), "Filesystem(Custom { kind: WriteZero, error: \"failed to write whole buffer\" })");
  auto json = PersistenceError::json_deserialization(JsonError{"missing field `yaw`", 3, 1});
  EXPECT_EQ(fmt::format("{}", json), "missing field `yaw` at line 3 column 1");
  EXPECT_EQ(json.debug(), "JsonDeserialization(Error(\"missing field `yaw`\", line: 3, column: 1))");
  auto utf8 = PersistenceError::encoding(Utf8Error{4, std::nullopt});
  EXPECT_EQ(utf8.to_string(), "incomplete utf-8 byte sequence from index 4");
  EXPECT_EQ(utf8.debug(), "Encoding(Utf8Error { valid_up_to: 4, error_len: None })");
}

TEST_F(FormatTest, StorageOperations) {
  Storage folder = Storage::filesystem(dir_);
  EXPECT_TRUE(folder.exists());  // a folder counts
  Storage file = Storage::filesystem(dir_ / "a" / "b" / "counter.json");
  EXPECT_FALSE(file.exists());

  auto no_folder = file.write("counter", StorageFormat::JsonPretty, Counter{1});
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(no_folder.error().is_filesystem());

  ASSERT_TRUE(file.create_parent_directories());
  ASSERT_TRUE(file.create_parent_directories());  // existing folders are fine
  ASSERT_TRUE(file.write("counter", StorageFormat::JsonPretty, Counter{1}));
  EXPECT_EQ(file.read<Counter>("counter", StorageFormat::Json).value(), Counter{1});

  // A serialization failure leaves the file as it was.
  ASSERT_FALSE(file.write("counter", StorageFormat::JsonPretty, Counter{-5}));
  EXPECT_EQ(read_file(file.path()), "{\n  \"value\": 1\n}");

  EXPECT_EQ(Storage::filesystem("/tmp/x\xff.json").display(), "/tmp/x\uFFFD.json");
}

}  // namespace
}  // namespace kx::persistent::testing
