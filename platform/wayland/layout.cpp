// The layout of the compositor's outputs: bounding box and primary output, in 64 bits and
// clamped, so that no size from the compositor can wrap; and the same as the core's geometry.
#include <stdint.h>

#include "platform/wayland/primary.h"
#include "platform/wayland/wayland_state.h"

namespace {

int32_t clampSize(int64_t value) {
    if (value < 0)
        return 0;
    if (value > INT32_MAX)
        return INT32_MAX;
    return (int32_t)value;
}

} // namespace

void waylandComputeLayout(const WaylandOutputBox* outputs, int32_t count, WaylandLayout* layout) {
    waylandComputeLayoutAround(outputs, count,
                               waylandChoosePrimary(outputs, nullptr, count, nullptr), layout);
}

void waylandComputeLayoutAround(const WaylandOutputBox* outputs, int32_t count, int32_t primaryAt,
                                WaylandLayout* layout) {
    *layout = WaylandLayout{};
    if (count <= 0)
        return;
    if (primaryAt >= 0 && primaryAt < count) {
        const WaylandOutputBox* primary = &outputs[primaryAt];
        layout->primaryX = primary->x;
        layout->primaryY = primary->y;
        layout->primaryWidth = clampSize(primary->width);
        layout->primaryHeight = clampSize(primary->height);
    }

    bool any = false;
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    for (int32_t i = 0; i < count; ++i) {
        const WaylandOutputBox& box = outputs[i];
        if (box.width <= 0 || box.height <= 0)
            continue;
        int64_t boxRight = (int64_t)box.x + box.width;
        int64_t boxBottom = (int64_t)box.y + box.height;
        if (!any || box.x < left)
            left = box.x;
        if (!any || box.y < top)
            top = box.y;
        if (!any || boxRight > right)
            right = boxRight;
        if (!any || boxBottom > bottom)
            bottom = boxBottom;
        any = true;
    }
    if (!any)
        return;
    layout->left = (int32_t)left;
    layout->top = (int32_t)top;
    layout->width = clampSize(right - left);
    layout->height = clampSize(bottom - top);
}

DesktopGeometry waylandGeometryOf(const WaylandLayout& layout) {
    return DesktopGeometry{
        .primary = {layout.primaryX, layout.primaryY, layout.primaryWidth, layout.primaryHeight},
        .all = {layout.left, layout.top, layout.width, layout.height},
        .bitsPerPixel = 32,
    };
}

WaylandLayout waylandLayoutOf(const DesktopGeometry& geometry) {
    const DesktopRect& all = geometry.all;
    const DesktopRect& primary = geometry.primary;
    return WaylandLayout{
        .left = all.x,
        .top = all.y,
        .width = all.width,
        .height = all.height,
        .primaryX = primary.x,
        .primaryY = primary.y,
        .primaryWidth = primary.width,
        .primaryHeight = primary.height,
    };
}
