// The movies' absolute paths come from the build, given to this file alone: every other file of
// the program then compiles the same in any clone and can be shared through the compiler cache.

#include "OnboardingTestSupport.h"

namespace ostrel::test {

QString OnboardingTest::shortMovie() {
    return QStringLiteral(OSTREL_SETTINGS_FIXTURES "/one-second-portrait.mov");
}

QString OnboardingTest::missingMovie() {
    return QStringLiteral(OSTREL_SETTINGS_FIXTURES "/no-such-movie.mov");
}

QString committedIntroMovie() {
    return QStringLiteral(OSTREL_INTRO_VIDEO_SOURCE);
}

} // namespace ostrel::test
