// The string table: the application's strings, command prompts and indicator
// texts, and the framework's own Korean texts that the program shows.
#include "res/app_resources.h"

#include "fw/strings.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

// Maps string numbers to texts by binary search in one constant table. The search depends on the
// entries standing in strictly ascending order, and the compiler proves that order with isSorted
// before the program can be built. loadString is the way in from outside: it looks a number up and
// returns the text as a string of the caller's own, or an empty string when the number has no
// entry.
struct StringEntry
{
    fw::UINT id;
    const char* text;
};

// Sorted by number.
constexpr StringEntry kStrings[] = {
    {100, "OLE를 초기화할 수 없습니다. OLE 라이브러리 버전이 올바른지 확인하십시오."},
    {128, "Kelm_Test\n\nKelm_Test\n\n\nKelmTest.Document\nKelm_Test.Document"},
    {32771, "전송 속도 그래프를 표시하거나 숨깁니다."},
    {32772, "전송 속도"},
    {32773, "실행마다 기록 파일을 씁니다. 다시 선택하면 기록을 끕니다.\n기록 파일"},
    {32774, "The 64 MiB transfer buffer could not be allocated (not enough memory)."},
    {32775, "Send Manual: the length was capped at 0x8000 bytes (32 KiB)."},
    {32776, "계획에 따라 보드를 시험하고 기록을 남깁니다.\n인수 시험"},
    {57344, "Kelm_Test"},
    {57345, "준비"},
    {57600, "새 문서를 만듭니다.\n새로 만들기"},
    {57601, "기존 문서를 엽니다.\n열기"},
    {57602, "활성 문서를 닫습니다.\n닫기"},
    {57603, "활성 문서를 저장합니다.\n저장"},
    {57604, "활성 문서를 새 이름으로 저장합니다.\n다른 이름으로 저장"},
    {57616, "현재 문서를 엽니다."},
    {57617, "현재 문서를 엽니다."},
    {57618, "현재 문서를 엽니다."},
    {57619, "현재 문서를 엽니다."},
    {57620, "현재 문서를 엽니다."},
    {57621, "현재 문서를 엽니다."},
    {57622, "현재 문서를 엽니다."},
    {57623, "현재 문서를 엽니다."},
    {57624, "현재 문서를 엽니다."},
    {57625, "현재 문서를 엽니다."},
    {57626, "현재 문서를 엽니다."},
    {57627, "현재 문서를 엽니다."},
    {57628, "현재 문서를 엽니다."},
    {57629, "현재 문서를 엽니다."},
    {57630, "현재 문서를 엽니다."},
    {57631, "현재 문서를 엽니다."},
    {57632, "선택 영역을 지웁니다.\n지우기"},
    {57633, "모두 지웁니다.\n모두 지우기"},
    {57634, "선택 영역을 복사하여 클립보드에 넣습니다.\n복사"},
    {57635, "선택 영역을 잘라내어 클립보드에 넣습니다.\n잘라내기"},
    {57636, "지정한 텍스트를 찾습니다.\n찾기"},
    {57637, "클립보드 내용을 삽입합니다.\n붙여넣기"},
    {57640, "마지막 작업을 반복합니다.\n반복"},
    {57641, "특정 텍스트를 다른 텍스트로 바꿉니다.\n바꾸기"},
    {57642, "전체 문서를 선택합니다.\n모두 선택"},
    {57643, "마지막 작업 실행을 취소합니다.\n실행 취소"},
    {57644, "이전에 실행 취소된 작업을 다시 실행합니다.\n다시 실행"},
    {57653, "활성 창을 여러 개의 창으로 분할합니다.\n분할"},
    {57664, "프로그램 정보, 버전 번호, 저작권을 표시합니다.\n정보"},
    {57665, "문서를 저장할지를 묻고 응용 프로그램을 끝냅니다.\n끝내기"},
    {57680, "다음 창으로 전환합니다.\n다음 창"},
    {57681, "이전 창으로 전환합니다.\n이전 창"},
    {59136, "EXT"},
    {59137, "CAP"},
    {59138, "NUM"},
    {59139, "SCRL"},
    {59140, "OVR"},
    {59141, "REC"},
    {59392, "도구 모음을 표시하거나 숨깁니다.\n도구 모음 설정/해제"},
    {59393, "상태 표시줄을 표시하거나 숨깁니다.\n상태 표시줄 설정/해제"},
    {61184, "창 크기를 변경합니다."},
    {61185, "창 위치를 변경합니다."},
    {61186, "창을 아이콘으로 축소합니다."},
    {61187, "창을 전체 화면 크기로 확대합니다."},
    {61188, "다음 문서 창으로 전환합니다."},
    {61189, "이전 문서 창으로 전환합니다."},
    {61190, "문서를 저장할 것인지 확인하고 활성 창을 닫습니다."},
    {61202, "창을 보통 크기로 복원합니다."},
    {61203, "작업 목록을 활성화합니다."},
    {61440, "열기"},
    {61441, "다른 이름으로 저장"},
    {61442, "모든 파일 (*.*)"},
    {61443, "제목 없음"},
    {61697, "문서를 열지 못했습니다."},
    {61698, "문서를 저장하지 못했습니다."},
    {61700, "빈 문서를 만들지 못했습니다."},
    {61719, "양의 정수를 입력하십시오."},
};

// Compares each entry with the one before it, hence the start at 1. Equal numbers count as
// unsorted too, so a second 57600 is refused just as a 57600 placed after 57601 is.
constexpr bool isSorted()
{
    for (std::size_t i = 1; i < std::size(kStrings); ++i) {
        if (kStrings[i - 1].id >= kStrings[i].id)
            return false;
    }
    return true;
}
// A misplaced entry stops the build here; otherwise the binary search could miss texts that are in
// the table.
static_assert(isSorted());

} // namespace

namespace kelm::res {

// A text with line breaks comes back whole, so splitting 57600 into its prompt and its short name
// is left to the caller.
std::string loadString(fw::UINT id)
{
    // Finds the first entry whose number is not below id, which need not be id itself: 57638 lands
    // on 57640.
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const StringEntry& entry, fw::UINT key) { return entry.id < key; });
    // The end test comes first because a number above 61719 leaves nothing to dereference; the
    // second test turns away a neighbour such as 57640 for 57638.
    if (it == std::end(kStrings) || it->id != id)
        return {};
    return it->text;
}

} // namespace kelm::res
