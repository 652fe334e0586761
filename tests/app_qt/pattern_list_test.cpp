// The pattern list in the running program: text typed into its field never picks
// a pattern, so "Gen. Data" writes nothing and asks for no file.
#include "tests/app_qt/shell_fixture.h"

#include "panel/kelm_testview.h"

#include "fw/qt/form_host.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <algorithm>

namespace kelm::test {

namespace {

using ShellPatternListTest = ShellTest;

TEST_F(ShellPatternListTest, TypedPatternNameIsNotPickedAndGenDataWritesNothing)
{
    ASSERT_TRUE(start());
    auto* list = qobject_cast<QComboBox*>(fw::controlWidget(view(), IDC_DATA_TYPE));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->currentIndex(), 0);
    QLineEdit* field = list->lineEdit();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([field] { return field->hasFocus(); }));
    field->selectAll();
    QTest::keyClicks(field, "File"); // the text of row 5
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_FALSE(field->hasFocus());
    EXPECT_EQ(list->currentIndex(), -1);

    const std::uint8_t* buffer = view().m_pBuffer.get();
    QTest::mouseClick(fw::controlWidget(view(), IDC_GEN_DATA), Qt::LeftButton);
    EXPECT_TRUE(fileDialogs.empty());
    EXPECT_TRUE(messageBoxes.empty());
    // The start's byte ramp is still there.
    EXPECT_TRUE(std::all_of(buffer, buffer + 0x1000, [buffer](const std::uint8_t& b) {
        return b == static_cast<std::uint8_t>(&b - buffer);
    }));
}

} // namespace
} // namespace kelm::test
