// The device a command is about, named by settings on its command line.
#include "probe/commands.h"
#include "settings/command_line.h"

namespace {

// A missing key, text that readNumber rejects and a negative number all come back as -1, which the
// tests below take as "not given".
int32_t choiceValue(const CommandLineArguments& arguments, const char* key) {
    ValueText text;
    int32_t value = 0;
    if (!findSettingValue(arguments, key, &text) || !readNumber(text.start, text.length, &value))
        return -1;
    return value < 0 ? -1 : value;
}

} // namespace

DeviceChoice readDeviceChoice(int argc, char** argv) {
    CommandLineArguments arguments = {argc, argv};
    return {choiceValue(arguments, "vid"), choiceValue(arguments, "pid"),
            choiceValue(arguments, "int")};
}

bool chosenDevice(const DeviceChoice& choice, const SurveyDevice& device) {
    // The two ids filter independently: with a vendor given and the product at -1, each product of
    // that vendor passes.
    return (choice.vendor < 0 || choice.vendor == device.vendor) &&
           (choice.product < 0 || choice.product == device.product);
}

bool chosenInterface(const DeviceChoice& choice, const SurveyInterface& surveyed) {
    return choice.interfaceNumber < 0 || choice.interfaceNumber == surveyed.number;
}

bool nextChosenInterface(const DeviceChoice& choice, const Survey& survey, InterfaceWalk& walk) {
    // The interface index returns to 0 only on the step to another device; a return from inside
    // keeps both indices for the next call.
    for (; walk.deviceIndex < survey.count; ++walk.deviceIndex, walk.interfaceIndex = 0) {
        const SurveyDevice& d = survey.devices[walk.deviceIndex];
        if (!chosenDevice(choice, d))
            continue;
        while (walk.interfaceIndex < d.interfaceCount) {
            // Stepping on before the tests makes the next call start after the interface returned
            // here.
            const SurveyInterface& in = d.interfaces[walk.interfaceIndex++];
            uint8_t endpoint = interruptInEndpoint(in);
            if (endpoint == 0 || !chosenInterface(choice, in))
                continue;
            // These point into the survey, which must outlive the walk.
            walk.device = &d;
            walk.surveyed = &in;
            walk.endpoint = endpoint;
            return true;
        }
    }
    return false;
}
