/*
 * Checks that a leading "~/" resolves to the HOME folder, or to the folder in the passwd entry
 * when HOME is unset or empty. Other paths must come back unchanged. The checks run under a scoped
 * HomeOverride, whose destructor puts the old value back before the next one is set.
 */
#include "panel/user_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

// Sets HOME (or removes it) for one test and puts it back afterwards.
class HomeOverride
{
public:
    explicit HomeOverride(const char* value)
    {
        // The text is copied because setenv may overwrite what getenv points to; an m_old without
        // a value means HOME was unset.
        if (const char* old = std::getenv("HOME"))
            m_old = old;
        if (value)
            setenv("HOME", value, 1);
        else
            unsetenv("HOME");
    }
    ~HomeOverride()
    {
        if (m_old)
            setenv("HOME", m_old->c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    std::optional<std::string> m_old;
};

std::string passwdHome()
{
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(UserPath, TildeIsTheHomeFolder)
{
    HomeOverride home("/home/bench");
    EXPECT_EQ(kelm::resolveUserPath("~/test.dat"), "/home/bench/test.dat");
    EXPECT_EQ(kelm::resolveUserPath("~/captures/test.dat"), "/home/bench/captures/test.dat");
}

TEST(UserPath, WithoutHomeTheUsersOwnEntryIsTaken)
{
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        HomeOverride home(value);
        const std::string expected = passwdHome();
        // An account without a home folder stops the test here instead of comparing against a bare
        // "/test.dat".
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(kelm::resolveUserPath("~/test.dat"), expected + "/test.dat");
    }
}

TEST(UserPath, OtherPathsStandAsTheyAre)
{
    HomeOverride home("/home/bench");
    EXPECT_EQ(kelm::resolveUserPath("/srv/kelm/test.dat"), "/srv/kelm/test.dat");
    EXPECT_EQ(kelm::resolveUserPath("~bench/test.dat"), "~bench/test.dat");
    EXPECT_EQ(kelm::resolveUserPath(""), "");
}

} // namespace
