// Windows' font faces on this machine's fonts.
//
// The program asks for Tahoma, Verdana, Arial and the other faces of Windows by name. The machine
// has the DejaVu family (fonts-dejavu-core) and maybe others; each Windows face is drawn with the
// installed face that resembles it most, narrowed where the Windows face is narrower, so that text
// keeps roughly the width the layouts were made for.

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "drawing_internal.h"
#include "platform/text.h"

namespace platform::ui::detail {
namespace {

struct FaceChoice {
    std::vector<const wchar_t*> windowsNames;
    std::vector<const char*> candidates;  // installed faces, best first
    int stretch;                          // percent of the installed face's width
};

const std::vector<FaceChoice>& FaceChoices() {
    static const std::vector<FaceChoice> choices = {
        {{L"Tahoma", L"MS Shell Dlg", L"MS Shell Dlg 2", L"MS Sans Serif", L"Microsoft Sans Serif",
          L"Segoe UI", L"System", L""},
         {"DejaVu Sans"},
         90},
        {{L"Verdana"}, {"DejaVu Sans"}, 100},
        {{L"Arial", L"Helvetica", L"Arial Unicode MS"},
         {"Liberation Sans", "Arimo", "DejaVu Sans"},
         92},
        {{L"Times New Roman", L"Georgia", L"Times"},
         {"Liberation Serif", "Tinos", "DejaVu Serif"},
         100},
        {{L"Courier New", L"Courier", L"Consolas", L"Lucida Console"},
         {"Liberation Mono", "Cousine", "DejaVu Sans Mono"},
         100},
        {{L"Batang", L"BatangChe", L"Gulim", L"GulimChe", L"Dotum", L"Malgun Gothic"},
         {"Noto Sans CJK KR", "NanumGothic", "UnDotum", "Baekmuk Gulim", "DejaVu Sans"},
         100},
        {{L"SimSun", L"NSimSun", L"SimHei", L"Microsoft YaHei", L"MingLiU", L"PMingLiU"},
         {"Noto Sans CJK SC", "WenQuanYi Micro Hei", "AR PL UMing CN", "DejaVu Sans"},
         100},
    };
    return choices;
}

QStringList InstalledFamilies() {
    if (QGuiApplication::instance() == nullptr) {
        return {};
    }
    static const QStringList families = QFontDatabase::families();
    return families;
}

bool Installed(const QString& family) {
    const QStringList families = InstalledFamilies();
    return std::any_of(families.begin(), families.end(), [&](const QString& f) {
        return f.compare(family, Qt::CaseInsensitive) == 0;
    });
}

// The installed family and width for a Windows face name.
std::pair<QString, int> MapFace(const std::wstring& face) {
    for (const FaceChoice& choice : FaceChoices()) {
        const bool named = std::any_of(choice.windowsNames.begin(), choice.windowsNames.end(),
                                       [&](const wchar_t* n) { return EqualsNoCase(face, n); });
        if (!named) {
            continue;
        }
        for (const char* candidate : choice.candidates) {
            if (Installed(QString::fromLatin1(candidate))) {
                const bool fallback = candidate == choice.candidates.back();
                return {QString::fromLatin1(candidate), fallback ? choice.stretch : 100};
            }
        }
        return {QStringLiteral("DejaVu Sans"), choice.stretch};
    }
    const QString asked = QString::fromStdWString(face);
    if (!asked.isEmpty() && Installed(asked)) {
        return {asked, 100};
    }
    return {QStringLiteral("DejaVu Sans"), 100};
}

}  // namespace

QFont MakeQFont(const LOGFONTW& logFont) {
    std::wstring face(logFont.lfFaceName,
                      std::find(logFont.lfFaceName, logFont.lfFaceName + LF_FACESIZE, L'\0'));
    const auto [family, faceStretch] = MapFace(face);
    QFont font(family);
    font.setStyleStrategy(QFont::PreferAntialias);

    // A positive height is the cell (ascent and descent), a negative one the character (em) size.
    double em = 11.0;
    if (logFont.lfHeight < 0) {
        em = -static_cast<double>(logFont.lfHeight);
    } else if (logFont.lfHeight > 0) {
        QFont probe = font;
        probe.setPixelSize(100);
        const QFontMetricsF metrics(probe);
        const double cell = metrics.ascent() + metrics.descent();
        em = cell > 0 ? logFont.lfHeight * 100.0 / cell : logFont.lfHeight;
    }
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(em))));

    const int weight =
        logFont.lfWeight == 0 ? FW_NORMAL : std::clamp<int>(logFont.lfWeight, 1, 1000);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(logFont.lfItalic != 0);
    font.setUnderline(logFont.lfUnderline != 0);
    font.setStrikeOut(logFont.lfStrikeOut != 0);

    int stretch = faceStretch;
    if (logFont.lfWidth > 0) {
        QFont natural = font;
        const double average = QFontMetricsF(natural).averageCharWidth();
        if (average > 0) {
            stretch = static_cast<int>(std::lround(100.0 * logFont.lfWidth / average));
        }
    }
    stretch = std::clamp(stretch, 50, 200);
    if (stretch != 100) {
        font.setStretch(stretch);
    }
    return font;
}

}  // namespace platform::ui::detail
