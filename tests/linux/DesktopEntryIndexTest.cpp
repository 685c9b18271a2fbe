#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/DesktopEntryIndex.hpp"

namespace tolva::platform::linuxdesktop {
namespace {

namespace fs = std::filesystem;

// Two applications folders, the first of higher precedence, removed after the test.
class DesktopEntryIndexTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tolva-entries.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "home/applications");
        fs::create_directories(root_ / "system/applications/vendor");
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const fs::path& relative, const std::string& text) { std::ofstream(root_ / relative) << text; }
    DesktopEntryIndex index() {
        return DesktopEntryIndex({(root_ / "home/applications").string(),
                                  (root_ / "system/applications").string(),
                                  (root_ / "missing/applications").string()});
    }

    fs::path root_;
};

TEST_F(DesktopEntryIndexTest, FindsEntriesByIdWindowClassAndPath) {
    write("system/applications/editor.desktop",
          "[Desktop Entry]\nName=System Editor\nStartupWMClass=Edit-Main\n");
    write("home/applications/editor.desktop", "[Desktop Entry]\nName=My Editor\n");
    write("system/applications/vendor/mail.desktop", "[Desktop Entry]\nName=Mail\nStartupWMClass=MailApp\n");
    write("system/applications/notes.txt", "[Desktop Entry]\nName=Not an entry\n");
    auto entries = index();

    // The earlier folder wins, and the later one's class is not taken for it.
    EXPECT_EQ(entries.byId("editor")->entry.name, "My Editor");
    EXPECT_FALSE(entries.byStartupWMClass("edit-main"));
    // Subfolders give prefixed ids.
    EXPECT_EQ(entries.byId("vendor-mail")->entry.name, "Mail");
    EXPECT_FALSE(entries.byId("mail"));
    EXPECT_FALSE(entries.byId("notes"));
    EXPECT_EQ(entries.byStartupWMClass("mailapp")->id, "vendor-mail");
    EXPECT_FALSE(entries.byStartupWMClass("nothing"));

    auto byPath = entries.byPath((root_ / "system/applications/vendor/mail.desktop").string());
    ASSERT_TRUE(byPath);
    EXPECT_EQ(byPath->id, "vendor-mail");
    write("elsewhere.desktop", "[Desktop Entry]\nName=Elsewhere\n");
    byPath = entries.byPath((root_ / "elsewhere.desktop").string());
    ASSERT_TRUE(byPath);
    EXPECT_EQ(byPath->id, "elsewhere");
    EXPECT_FALSE(entries.byPath((root_ / "absent.desktop").string()));
}

TEST_F(DesktopEntryIndexTest, AHiddenEntryHidesTheSameIdOfLaterFolders) {
    write("home/applications/editor.desktop", "[Desktop Entry]\nName=Editor\nHidden=true\n");
    write("system/applications/editor.desktop", "[Desktop Entry]\nName=System Editor\nStartupWMClass=Edit\n");
    auto entries = index();
    EXPECT_FALSE(entries.byId("editor"));
    EXPECT_FALSE(entries.byStartupWMClass("Edit"));
}

TEST_F(DesktopEntryIndexTest, SeesEntriesAddedAndRemovedSinceTheLastLookup) {
    auto entries = index();
    EXPECT_FALSE(entries.byId("late"));
    const auto generation = entries.generation();
    EXPECT_EQ(entries.generation(), generation) << "re-read without a change";

    write("system/applications/vendor/late.desktop", "[Desktop Entry]\nName=Late\n");
    EXPECT_EQ(entries.byId("vendor-late")->entry.name, "Late");
    fs::remove(root_ / "system/applications/vendor/late.desktop");
    EXPECT_FALSE(entries.byId("vendor-late"));

    // A folder that was missing and appears.
    fs::create_directories(root_ / "missing/applications");
    write("missing/applications/new.desktop", "[Desktop Entry]\nName=New\n");
    EXPECT_EQ(entries.byId("new")->entry.name, "New");
}

}  // namespace
}  // namespace tolva::platform::linuxdesktop
