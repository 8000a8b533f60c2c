// Image lists by handle: each picture kept as an ARGB image of the list's size, its masked pixels
// made transparent when the picture is added.

#include <QPainter>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "drawing_internal.h"
#include "image_list_internal.h"
#include "platform/ui/drawing.h"

namespace platform {
namespace {

// One image list: every picture in it is cx by cy in ARGB32, and masked, set from ILC_MASK when
// the list is made, decides whether masks and colour keys are applied at all.
struct ImageListObject {
    int cx = 0;
    int cy = 0;
    bool masked = false;
    std::vector<QImage> pictures;
};

// Handles are numbers from a table, so that a stale or made-up handle is refused rather than
// followed. One lock guards the table and every list in it.
class ImageLists {
  public:
    // A function-local static, so the table is built once, on first use, and C++ makes that first
    // construction thread-safe.
    static ImageLists& Get() {
        static ImageLists lists;
        return lists;
    }

    // Handles only count upwards in steps of 4 from a start above zero, so none is nullptr (the
    // failure value of ImageList_Create) and a destroyed handle is not handed out again.
    HIMAGELIST Add(std::unique_ptr<ImageListObject> list) {
        std::lock_guard lock(m_mutex);
        const std::uintptr_t value = m_next;
        m_next += 4;
        m_lists.emplace(value, std::move(list));
        return reinterpret_cast<HIMAGELIST>(value);
    }

    bool Remove(HIMAGELIST handle) {
        std::lock_guard lock(m_mutex);
        // True only when the handle named a list; destroying the same handle twice gives false the
        // second time.
        return m_lists.erase(reinterpret_cast<std::uintptr_t>(handle)) == 1;
    }

    // Runs f on the list under the lock; fallback for a bad handle.
    template <class T, class F>
    T With(HIMAGELIST handle, T fallback, F&& f) {
        // The whole of f runs under the one lock, so f must not call back into ImageLists, or it
        // would lock the mutex a second time.
        std::lock_guard lock(m_mutex);
        auto it = m_lists.find(reinterpret_cast<std::uintptr_t>(handle));
        return it == m_lists.end() ? fallback : f(*it->second);
    }

  private:
    std::mutex m_mutex;
    std::map<std::uintptr_t, std::unique_ptr<ImageListObject>> m_lists;
    std::uintptr_t m_next = 0x50000;
};

// The bitmap's picture, or none.
QImage BitmapImage(HBITMAP bitmap) {
    ui::detail::GdiPtr object =
        ui::detail::FindGdiObject(bitmap, ui::detail::GdiObject::Kind::Bitmap);
    // A handle that names no bitmap gives a null QImage, which the callers treat as failure.
    return object ? object->image.convertToFormat(QImage::Format_ARGB32) : QImage();
}

// The picture at slice `index` of a strip, cut or padded to the list's size.
QImage Slice(const QImage& strip, int index, int cx, int cy) {
    // The picture starts fully transparent and is painted with Source composition, so the strip's
    // alpha is copied as it is; any part of the slice beyond the strip's edge stays transparent.
    QImage picture(cx, cy, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), strip, QRect(index * cx, 0, cx, cy));
    return picture;
}

// Leaves out the pixels that the mask (a bitmap of the same layout) has white.
void ApplyMask(QImage& picture, const QImage& mask) {
    for (int y = 0; y < picture.height() && y < mask.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        const auto* maskLine = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < picture.width() && x < mask.width(); ++x) {
            // Light mask pixels (grey 128 or above) are the ones cleared; darker ones leave the
            // picture's pixel as it is.
            if (qGray(maskLine[x]) >= 128) {
                line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
}

// Clears every fully opaque pixel whose RGB equals the key; pixels that are already partly
// transparent are never matched, even when their colour agrees.
void ApplyColorKey(QImage& picture, COLORREF key) {
    const QRgb wanted = qRgb(GetRValue(key), GetGValue(key), GetBValue(key));
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == (wanted & 0xFFFFFF) && qAlpha(line[x]) == 255) {
                line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
}

// The pictures a bitmap gives for a list of that size, masked as asked.
std::vector<QImage> PicturesOf(const QImage& image, const QImage* mask, const COLORREF* key, int cx,
                               int cy, bool masked) {
    std::vector<QImage> pictures;
    // The strip's width is cut into whole slices of cx, at least one: a strip 48 wide in a list 16
    // wide gives 3 pictures, and one 10 wide gives 1 picture padded to 16.
    const int count = std::max(1, image.width() / cx);
    for (int i = 0; i < count; ++i) {
        QImage picture = Slice(image, i, cx, cy);
        // A usable mask bitmap takes precedence over the colour key; with neither, or in a list
        // made without ILC_MASK, the slices are kept unmasked.
        if (masked && mask != nullptr && !mask->isNull()) {
            ApplyMask(picture, Slice(*mask, i, cx, cy));
        } else if (masked && key != nullptr) {
            ApplyColorKey(picture, *key);
        }
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

int AddPictures(HIMAGELIST list, HBITMAP image, HBITMAP mask, const COLORREF* key) {
    const QImage picture = BitmapImage(image);
    if (picture.isNull()) {
        return -1;
    }
    const QImage maskImage = BitmapImage(mask);
    return ImageLists::Get().With(list, -1, [&](ImageListObject& object) {
        std::vector<QImage> added =
            PicturesOf(picture, &maskImage, key, object.cx, object.cy, object.masked);
        // Returns the index of the first added picture: a list holding 5 pictures, given a strip
        // of 3, returns 5 and then holds 8.
        const int first = static_cast<int>(object.pictures.size());
        for (QImage& one : added) {
            object.pictures.push_back(std::move(one));
        }
        return first;
    });
}

bool ValidIndex(const ImageListObject& object, int index) {
    return index >= 0 && index < static_cast<int>(object.pictures.size());
}

}  // namespace

// Only the picture size, the ILC_MASK bit and the initial capacity are used; a negative initial
// count reserves nothing, and the last argument is ignored.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int) {
    if (cx < 1 || cy < 1) {
        return nullptr;
    }
    auto list = std::make_unique<ImageListObject>();
    list->cx = cx;
    list->cy = cy;
    list->masked = (flags & ILC_MASK) != 0;
    list->pictures.reserve(static_cast<std::size_t>(std::max(initial, 0)));
    return ImageLists::Get().Add(std::move(list));
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    return ImageLists::Get().Remove(list) ? TRUE : FALSE;
}

int ImageList_GetImageCount(HIMAGELIST list) {
    return ImageLists::Get().With(list, -1, [](const ImageListObject& object) {
        return static_cast<int>(object.pictures.size());
    });
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    return ImageLists::Get().With(list, FALSE, [&](const ImageListObject& object) {
        // Null out-pointers fail only after the handle has been found; a bad handle fails through
        // With's fallback first.
        if (cx == nullptr || cy == nullptr) {
            return FALSE;
        }
        *cx = object.cx;
        *cy = object.cy;
        return TRUE;
    });
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
    return AddPictures(list, image, mask, nullptr);
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor) {
    return AddPictures(list, image, nullptr, &maskColor);
}

// The replacement is built like an added strip, but only its first slice is kept, so a wider
// bitmap replaces just the one picture; no colour key is used here.
BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask) {
    const QImage picture = BitmapImage(image);
    if (picture.isNull()) {
        return FALSE;
    }
    const QImage maskImage = BitmapImage(mask);
    return ImageLists::Get().With(list, FALSE, [&](ImageListObject& object) {
        if (!ValidIndex(object, index)) {
            return FALSE;
        }
        object.pictures[static_cast<std::size_t>(index)] =
            PicturesOf(picture, &maskImage, nullptr, object.cx, object.cy, object.masked).front();
        return TRUE;
    });
}

// The icon is rendered at the list's larger side and then scaled to exactly cx by cy, so a
// non-square list stretches it; index -1 appends and returns the new index.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
    if (!ui::detail::FindIcon(icon)) {
        return -1;
    }
    const QSize size = ui::detail::ImageListSize(list);
    if (size.isEmpty()) {
        return -1;
    }
    QImage picture = ui::detail::IconImage(icon, std::max(size.width(), size.height()))
                         .scaled(size)
                         .convertToFormat(QImage::Format_ARGB32);
    return ImageLists::Get().With(list, -1, [&](ImageListObject& object) {
        if (index == -1) {
            object.pictures.push_back(std::move(picture));
            return static_cast<int>(object.pictures.size()) - 1;
        }
        if (!ValidIndex(object, index)) {
            return -1;
        }
        object.pictures[static_cast<std::size_t>(index)] = std::move(picture);
        return index;
    });
}

BOOL ImageList_Copy(HIMAGELIST destination, int indexDestination, HIMAGELIST source,
                    int indexSource, UINT flags) {
    // Copies and swaps only within one list; two different handles give FALSE without either list
    // being looked at.
    if (destination != source) {
        return FALSE;
    }
    return ImageLists::Get().With(destination, FALSE, [&](ImageListObject& object) {
        if (!ValidIndex(object, indexDestination) || !ValidIndex(object, indexSource)) {
            return FALSE;
        }
        auto& to = object.pictures[static_cast<std::size_t>(indexDestination)];
        auto& from = object.pictures[static_cast<std::size_t>(indexSource)];
        // With ILCF_SWAP both pictures trade places; otherwise the destination becomes a copy of
        // the source and the source is left as it was.
        if (flags & ILCF_SWAP) {
            std::swap(to, from);
        } else {
            to = from;
        }
        return TRUE;
    });
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
    return ImageLists::Get().With(list, FALSE, [&](ImageListObject& object) {
        // Index -1 empties the list; the later pictures' indices fall by one after a single
        // removal.
        if (index == -1) {
            object.pictures.clear();
            return TRUE;
        }
        if (!ValidIndex(object, index)) {
            return FALSE;
        }
        object.pictures.erase(object.pictures.begin() + index);
        return TRUE;
    });
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT) {
    // The picture is copied out under the lock and drawn after it is released, so painting never
    // holds the image-list lock; the last argument is ignored.
    const QImage picture =
        ImageLists::Get().With(list, QImage(), [&](const ImageListObject& object) {
            return ValidIndex(object, index) ? object.pictures[static_cast<std::size_t>(index)]
                                             : QImage();
        });
    ui::detail::DcPainter painter(dc);
    // FALSE for a bad handle or index, or when dc is not a device context.
    if (picture.isNull() || !painter.IsDc()) {
        return FALSE;
    }
    if (painter.Valid()) {
        const QRect target(x, y, picture.width(), picture.height());
        painter.Painter().drawImage(target.topLeft(), picture);
        painter.Touched(target);
    }
    return TRUE;
}

namespace ui::detail {

// Returns a copy of the vector, made under the lock, so the caller may keep it while the list
// changes.
std::vector<QImage> ImageListPictures(HIMAGELIST list) {
    return ImageLists::Get().With(list, std::vector<QImage>(),
                                  [](const ImageListObject& object) { return object.pictures; });
}

QSize ImageListSize(HIMAGELIST list) {
    return ImageLists::Get().With(
        list, QSize(), [](const ImageListObject& object) { return QSize(object.cx, object.cy); });
}

}  // namespace ui::detail
}  // namespace platform
