#include "persistent/persistent.hpp"

#include <map>

#include "test_support.hpp"

namespace kx::persistent::testing {
namespace {

using P = Persistent<Counter>;

class PersistentTest : public TempDirTest {
 protected:
  fs::path file() const { return dir_ / "storage" / "counter.json"; }

  tl::expected<P, PersistenceError> build(bool loaded = true, bool revertible = true, bool auto_revert = false) {
    return P::builder()
        .name("counter")
        .format(StorageFormat::JsonPretty)
        .path(file())
        .default_value(Counter{5})
        .revertible(revertible)
        .loaded(loaded)
        .revert_to_default_on_deserialization_errors(auto_revert)
        .build();
  }
  P built() {
    auto p = build();
    EXPECT_TRUE(p) << log_text();
    return std::move(*p);
  }
  void put(std::string_view content) {
    fs::create_directories(file().parent_path());
    write_file(file(), content);
  }
};

TEST_F(PersistentTest, MissingFolderAndFileGetTheDefault) {
  P p = built();
  EXPECT_EQ(p.get(), Counter{5});
  EXPECT_TRUE(p.is_revertible());
  EXPECT_EQ(read_file(file()), "{\n  \"value\": 5\n}");
  EXPECT_TRUE(logged("INFO persistent: saved default counter to " + file().string())) << log_text();
  EXPECT_EQ(log_text().find("loaded"), std::string::npos);
}

TEST_F(PersistentTest, ExistingFileIsLoadedFromItsCanonicalPath) {
  put("{\"value\": 9}\n");
  auto p = P::builder()
                .name("counter")
                .format(StorageFormat::JsonPretty)
                .path(dir_ / "storage" / ".." / "storage" / "counter.json")
                .default_value(Counter{5})
                .build();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->get(), Counter{9});
  EXPECT_FALSE(p->is_revertible());
  EXPECT_EQ(p->storage().path(), fs::canonical(file()));
  EXPECT_TRUE(logged("INFO persistent: loaded counter from " + fs::canonical(file()).string())) << log_text();
}

TEST_F(PersistentTest, UndecodableFileFailsTheBuildAndStaysUnchanged) {
  struct Case {
    std::string content;
    PersistenceError::Kind kind;
  };
  const Case cases[] = {
      {"", PersistenceError::Kind::JsonDeserialization},
      {"   \n", PersistenceError::Kind::JsonDeserialization},
      {"not json", PersistenceError::Kind::JsonDeserialization},
      {"{\"value\": 1} x", PersistenceError::Kind::JsonDeserialization},
      {"{\"value\": \xff}", PersistenceError::Kind::Encoding},
  };
  for (const auto& c : cases) {
    log_.clear();
    put(c.content);
    auto p = build();
    ASSERT_FALSE(p) << c.content;
    EXPECT_EQ(p.error().kind(), c.kind) << c.content;
    EXPECT_EQ(read_file(file()), c.content);
    EXPECT_TRUE(logged("ERROR persistent: failed to load counter from " + file().string() +
                       " due to a deserialization error"))
        << log_text();
  }
}

TEST_F(PersistentTest, FolderInPlaceOfTheFileIsAFilesystemError) {
  fs::create_directories(file());
  auto p = build();
  ASSERT_FALSE(p);
  EXPECT_TRUE(p.error().is_filesystem());
  EXPECT_TRUE(logged("ERROR persistent: failed to load counter from " + file().string() +
                     ": Is a directory (os error 21)"))
      << log_text();
}

TEST_F(PersistentTest, AutomaticRevertReplacesABrokenFile) {
  put("garbage");
  auto p = build(true, true, true);
  ASSERT_TRUE(p) << log_text();
  EXPECT_EQ(p->get(), Counter{5});
  EXPECT_EQ(read_file(file()), "{\n  \"value\": 5\n}");
  EXPECT_TRUE(logged("INFO persistent: attempting to revert counter to default in " + file().string() +
                     " automatically"))
      << log_text();

  // The same on reload.
  put("garbage again");
  p->get_mut().value = 8;
  ASSERT_TRUE(p->reload());
  EXPECT_EQ(p->get(), Counter{5});
}

TEST_F(PersistentTest, PersistUpdateRevertReload) {
  P p = built();
  p.get_mut().value = 6;
  EXPECT_EQ(read_file(file()), "{\n  \"value\": 5\n}");  // changes stay in memory until saved
  ASSERT_TRUE(p.persist());
  EXPECT_EQ(read_file(file()), "{\n  \"value\": 6\n}");
  EXPECT_TRUE(logged("INFO persistent: saved new counter to " + file().string()));

  ASSERT_TRUE(p.update([](Counter& c) { c.value = 7; }));
  EXPECT_EQ(read_file(file()), "{\n  \"value\": 7\n}");

  write_file(file(), "{\"value\":42}");  // another process changed it
  ASSERT_TRUE(p.reload());
  EXPECT_EQ(p.get(), Counter{42});
  EXPECT_TRUE(logged("INFO persistent: reloaded counter from " + file().string()));

  ASSERT_TRUE(p.revert());
  EXPECT_EQ(p.get(), Counter{5});
  EXPECT_EQ(read_file(file()), "{\n  \"value\": 5\n}");
  EXPECT_TRUE(logged("INFO persistent: reverted counter to default in " + file().string()));
  EXPECT_TRUE(logged("INFO persistent: reverted counter to default in memory"));
}

TEST_F(PersistentTest, FailedSavesKeepTheChangedValueAndTheOldFile) {
  P p = built();
  // A folder where the file was: the new content cannot be renamed into place.
  fs::remove(file());
  fs::create_directory(file());
  auto saved = p.update([](Counter& c) { c.value = 11; });
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().is_filesystem());
  EXPECT_EQ(p.get(), Counter{11});
  EXPECT_TRUE(logged("ERROR persistent: failed to save new counter to " + file().string() + ": " +
                     saved.error().to_string()))
      << log_text();
  fs::remove(file());

  // A value that cannot be written leaves the file as it was.
  ASSERT_TRUE(p.persist());
  auto bad = p.update([](Counter& c) { c.value = -1; });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), PersistenceError::Kind::JsonSerialization);
  EXPECT_EQ(p.get(), Counter{-1});
  EXPECT_EQ(read_file(file()), "{\n  \"value\": 11\n}");
  EXPECT_TRUE(logged("ERROR persistent: failed to save new counter to " + file().string() +
                     " due to a serialization error"));
}

TEST_F(PersistentTest, TextThatIsNotUtf8IsRefusedAndTheFileStaysReadable) {
  using Names = std::map<std::string, std::string>;
  auto build_names = [&] {
    return Persistent<Names>::builder()
        .name("names")
        .format(StorageFormat::JsonPretty)
        .path(dir_ / "names.json")
        .default_value(Names{{"camera", "front"}})
        .build();
  };
  auto names = build_names();
  ASSERT_TRUE(names);
  const std::string before = read_file(dir_ / "names.json");
  auto saved = names->update([](Names& n) { n["camera"] = "Cam\xff\xfe"; });
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), PersistenceError::Kind::JsonSerialization);
  EXPECT_EQ(saved.error().to_string(), "text is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 18");
  EXPECT_TRUE(logged("ERROR persistent::format: failed to serialize names to pretty JSON\n\n" +
                     saved.error().to_string()))
      << log_text();
  EXPECT_EQ(read_file(dir_ / "names.json"), before);
  // The next start reads the file as it was.
  auto again = build_names();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), (Names{{"camera", "front"}}));
}

TEST_F(PersistentTest, FailedReloadKeepsValueAndFile) {
  P p = built();
  p.get_mut().value = 3;
  write_file(file(), "{\"value\": broken");
  auto r = p.reload();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), PersistenceError::Kind::JsonDeserialization);
  EXPECT_EQ(p.get(), Counter{3});
  EXPECT_EQ(read_file(file()), "{\"value\": broken");
  EXPECT_TRUE(logged("ERROR persistent: failed to reload counter from " + file().string() +
                     " due to a deserialization error"));
}

TEST_F(PersistentTest, UnloadedValue) {
  put("{\"value\": 1}");
  auto p = build(/*loaded=*/false);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->is_loaded());
  EXPECT_DEATH((void)p->get(), "tried to get unloaded counter");
  EXPECT_DEATH((void)p->get_mut(), "tried to get unloaded counter mutably");
  EXPECT_DEATH((void)p->persist(), "tried to save unloaded counter");
  EXPECT_DEATH((void)p->update([](Counter&) {}), "tried to update unloaded counter");

  // Revert writes the default and leaves the value unloaded; reload loads it.
  ASSERT_TRUE(p->revert());
  EXPECT_FALSE(p->is_loaded());
  EXPECT_EQ(read_file(file()), "{\n  \"value\": 5\n}");
  ASSERT_TRUE(p->reload());
  EXPECT_EQ(p->get(), Counter{5});
}

TEST_F(PersistentTest, MisuseStopsTheProgram) {
  EXPECT_EXIT((void)build(true, /*revertible=*/false, /*auto_revert=*/true), ::testing::ExitedWithCode(101),
              "revert to default on deserialization errors is set for a non-revertible persistent resource");
  EXPECT_FALSE(fs::exists(file().parent_path()));  // stopped before any file access

  EXPECT_EXIT((void)P::builder().format(StorageFormat::Json).path(file()).default_value({}).build(),
              ::testing::ExitedWithCode(101), "persistent resource name is not set");
  EXPECT_EXIT((void)P::builder().name("c").path(file()).default_value({}).build(), ::testing::ExitedWithCode(101),
              "persistent resource format is not set");
  EXPECT_EXIT((void)P::builder().name("c").format(StorageFormat::Json).default_value({}).build(),
              ::testing::ExitedWithCode(101), "persistent resource path is not set");
  EXPECT_EXIT((void)P::builder().name("c").format(StorageFormat::Json).path(file()).build(),
              ::testing::ExitedWithCode(101), "persistent resource default is not set");

  auto p = build(true, /*revertible=*/false);
  ASSERT_TRUE(p);
  EXPECT_EXIT((void)p->revert(), ::testing::ExitedWithCode(101), "tried to revert non-revertible counter");
}

}  // namespace
}  // namespace kx::persistent::testing
