// Plasma's primary output: KWin (5.27 and later) announces the order of its outputs with
// kde_output_order_v1, by wl_output name, at bind and on every change, each list ended by done.
// Plasma puts its panel on the first, which is what the user chose as primary.
//
// On the compositor's connection, served by the service thread (outputs.cpp binds it from its
// registry). A list longer than it can hold still names its first; an empty list names nothing.
#include <string.h>
#include <wayland-client.h>

#include "kde-output-order-v1-client-protocol.h"
#include "platform/wayland/primary.h"

namespace {

struct Order {
    kde_output_order_v1* order;
    PrimaryNamed named;
    bool listing;                // an output came since the last done
    char first[kOutputNameSize]; // the first output of the list being told
    char told[kOutputNameSize];  // the name last told
};

Order gOrder = {};

void orderOutput(void*, kde_output_order_v1*, const char* name) {
    if (gOrder.listing)
        return;
    gOrder.listing = true;
    size_t length = name != nullptr ? strlen(name) : 0;
    if (length >= (size_t)kOutputNameSize)
        length = 0; // a name longer than any output's matches none
    memcpy(gOrder.first, name != nullptr ? name : "", length);
    gOrder.first[length] = '\0';
}

void orderDone(void*, kde_output_order_v1*) {
    if (!gOrder.listing)
        gOrder.first[0] = '\0';
    gOrder.listing = false;
    if (strcmp(gOrder.first, gOrder.told) == 0)
        return;
    memcpy(gOrder.told, gOrder.first, sizeof gOrder.told);
    if (gOrder.named != nullptr)
        gOrder.named(gOrder.told);
}

const kde_output_order_v1_listener kOrderListener = {orderOutput, orderDone};

} // namespace

bool kdeOrderOffered(const char* interface) {
    return strcmp(interface, kde_output_order_v1_interface.name) == 0;
}

void kdeOrderBind(wl_registry* registry, uint32_t name, uint32_t, PrimaryNamed named) {
    if (gOrder.order != nullptr)
        return;
    gOrder = Order{};
    gOrder.named = named;
    gOrder.order =
        (kde_output_order_v1*)wl_registry_bind(registry, name, &kde_output_order_v1_interface, 1);
    kde_output_order_v1_add_listener(gOrder.order, &kOrderListener, nullptr);
}

void kdeOrderRelease() {
    if (gOrder.order != nullptr)
        kde_output_order_v1_destroy(gOrder.order);
    gOrder = Order{};
}
