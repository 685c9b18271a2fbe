#include <gtest/gtest.h>

#include "platform/linux/DesktopEntry.hpp"

namespace tolva::platform::linuxdesktop {
namespace {

struct ParseCase {
    const char* what;
    const char* text;
    bool parses;
    std::optional<std::string> name;
    std::optional<std::string> startupWMClass;
};

class DesktopEntryParse : public testing::TestWithParam<ParseCase> {};

TEST_P(DesktopEntryParse, ReadsNameAndWindowClassOfTheMainGroupOnly) {
    const auto& c = GetParam();
    auto entry = DesktopEntry::parse(c.text);
    ASSERT_EQ(entry.has_value(), c.parses) << c.what;
    if (entry) {
        EXPECT_EQ(entry->name, c.name) << c.what;
        EXPECT_EQ(entry->startupWMClass, c.startupWMClass) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopEntryParse,
    testing::Values(
        ParseCase{"plain", "[Desktop Entry]\nType=Application\nName=Editor\nStartupWMClass=edit\n", true,
                  "Editor", "edit"},
        ParseCase{"comments, blank lines, spaces around =, CRLF",
                  "# comment\r\n\r\n[Desktop Entry]\r\nName = Text Editor \r\nStartupWMClass= Edit\r\n", true,
                  "Text Editor", "Edit"},
        ParseCase{"escapes", "[Desktop Entry]\nName=a\\sb\\\\c\\;d\n", true, "a b\\c\\;d", std::nullopt},
        ParseCase{"keys of other groups ignored",
                  "[Desktop Entry]\nName=Main\n[Desktop Action new]\nName=New Window\nStartupWMClass=other\n",
                  true, "Main", std::nullopt},
        ParseCase{"keys before the group ignored", "Name=Loose\n[Desktop Entry]\nType=Application\n", true,
                  std::nullopt, std::nullopt},
        ParseCase{"empty StartupWMClass is none", "[Desktop Entry]\nName=X\nStartupWMClass=\n", true, "X",
                  std::nullopt},
        ParseCase{"line without = ignored", "[Desktop Entry]\nName=X\ngarbage\n", true, "X", std::nullopt},
        ParseCase{"no main group", "[Other]\nName=X\n", false, {}, {}},
        ParseCase{"empty text", "", false, {}, {}},
        ParseCase{"a link, not an application", "[Desktop Entry]\nType=Link\nName=X\n", false, {}, {}},
        ParseCase{"hidden (deleted)", "[Desktop Entry]\nName=X\nHidden=true\n", false, {}, {}}));

TEST(DesktopEntry, LocalizedNameFollowsTheLocaleMatchingOrder) {
    auto entry = DesktopEntry::parse(
        "[Desktop Entry]\nName=Files\nName[de]=Dateien\nName[de_CH]=Dateie\nName[sr@latin]=Datoteke\n"
        "Name[sr]=Датотеке\nName[sr_RS@latin]=Fajlovi\n");
    ASSERT_TRUE(entry);
    const std::pair<const char*, const char*> cases[] = {
        {"de_CH.UTF-8", "Dateie"},   {"de_DE.UTF-8", "Dateien"},
        {"de", "Dateien"},           {"sr_RS.UTF-8@latin", "Fajlovi"},
        {"sr_ME@latin", "Datoteke"}, {"sr_RS", "Датотеке"},
        {"fr_FR.UTF-8", "Files"},    {"C", "Files"},
        {"POSIX", "Files"},          {"", "Files"},
    };
    for (const auto& [locale, name] : cases) {
        EXPECT_EQ(entry->localizedName(locale), name) << locale;
    }
    EXPECT_EQ(DesktopEntry::parse("[Desktop Entry]\nName[de]=Nur\n")->localizedName("fr"), std::nullopt);
}

}  // namespace
}  // namespace tolva::platform::linuxdesktop
