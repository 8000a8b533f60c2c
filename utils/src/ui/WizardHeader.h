// What the wizard's pages draw alike: the header band with its title and subtitle in white, and
// bitmaps of the resource library copied in their own size.
#pragma once

#include <string>

#include "platform/ui/drawing.h"

platform::LOGFONTW TahomaFont(platform::LONG nHeight, platform::LONG nWidth,
                              platform::LONG nWeight);
// One vertically centred line in that font.
void DrawSingleLine(platform::HDC dc, const std::wstring& sText, platform::RECT rc,
                    const platform::LOGFONTW& lf);
// Copies the bitmap to (x, y) in its own size, or as a square as wide as it is. False (and the
// log line "\n error load bmp %d \n") when it cannot be loaded.
bool CopyBitmap(platform::HDC dc, platform::UINT nId, int x, int y, bool bSquare);
// The band bitmap at (0, 0), then the title and the subtitle on it; nothing but the log line
// when the bitmap cannot be loaded.
void DrawWizardHeaderBand(platform::HDC dc, platform::UINT nBitmap, const std::wstring& sTitle,
                          const std::wstring& sSubtitle);
