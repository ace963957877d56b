/*
 * Searches an X window tree recursively and tests windows for a property, freeing what Xlib
 * allocated on the way.
 */
#include "x_window_tree.h"

Window xFindWindow(Display* d, Window top, const std::function<bool(Window)>& matches) {
    if (matches(top))
        return top;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, top, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    // A match ends the loop rather than returning, so the child list is still freed below.
    for (unsigned int i = 0; i < count && found == 0; ++i)
        found = xFindWindow(d, children[i], matches);
    if (children != nullptr)
        XFree(children);
    return found;
}

bool xHasProperty(Display* d, Window w, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Success alone is not enough: a missing property also gives Success, with type None.
    bool found = XGetWindowProperty(d, w, property, 0, 4, False, AnyPropertyType, &type, &format,
                                    &count, &after, &data) == Success &&
                 type != None;
    if (data != nullptr)
        XFree(data);
    return found;
}
