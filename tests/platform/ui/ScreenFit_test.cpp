#include "platform/ui/qt/ScreenFit.h"
#include "support/Cases.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

using quelvor::ui::qt::fittedGeometry;

namespace {

struct FitCase
{
    const char* name;
    QRect wanted;
    QSize minimum;
    QRect available;
    QRect fitted;
};
QUELVOR_ROW_PRINTER(FitCase)

class Fit : public testing::TestWithParam<FitCase>
{
};

TEST_P(Fit, KeepsWhatFitsAndShrinksTheRest)
{
    const FitCase& c = GetParam();
    const QMargins frame(4, 20, 4, 4);
    const QRect fitted = fittedGeometry(c.wanted, c.minimum, c.available, frame);
    EXPECT_EQ(fitted, c.fitted);
}

// clang-format off
const FitCase fitCases[] = {
    // The table's window on an ordinary screen: left as it is.
    {"Fits", {6, 104, 599, 326}, {209, 110}, {0, 0, 1024, 768}, {6, 104, 599, 326}},
    // Scale factor 2 on 1024 x 768: 512 x 384 for the program.
    {"TooWideAndTooHigh", {6, 104, 599, 326}, {209, 110}, {0, 0, 512, 384}, {4, 54, 504, 326}},
    // Only the frame would stick out: the place of the table wins over an estimated frame.
    {"ClientWithinTheScreen", {2, 2, 599, 326}, {209, 110}, {0, 0, 1024, 768}, {2, 2, 599, 326}},
    {"MovedUpToFit", {6, 104, 599, 326}, {209, 110}, {0, 0, 800, 400}, {6, 70, 599, 326}},
    // A panel at the top: the frame stays below it.
    {"BelowAPanel", {0, 0, 300, 200}, {50, 50}, {0, 30, 800, 600}, {4, 50, 300, 200}},
    // Smaller than the minimum cannot be: the top left stays on the screen.
    {"MinimumWins", {6, 104, 599, 326}, {400, 300}, {0, 0, 320, 240}, {4, 20, 400, 300}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Screens, Fit, testing::ValuesIn(fitCases), quelvor::test::RowName());

// A dialog larger than the screen asks for no more than the screen has, and no less than its
// layout needs.
TEST(FitSize, DialogLargerThanTheScreenShrinks)
{
    QDialog dialog;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    dialog.resize(available.size() * 2);
    quelvor::ui::qt::fitSizeOnScreen(&dialog);
    EXPECT_LE(dialog.width(), available.width());
    EXPECT_LE(dialog.height(), available.height());
    EXPECT_GT(dialog.width(), available.width() / 2);
}

} // namespace
