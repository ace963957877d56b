// stylara-demo: the real program against the emulated default tablet, for someone who has no
// such device. Under a private Xvfb with a tint2 tray, the emulated pen draws a five-pointed star
// with the left button held; a second X client records where the pointer went; then the tray
// icon is hovered until its tooltip shows and right-clicked to end the program. Writes one PNG:
// the pointer's path while the button was down, above the tray with the tooltip.
//
// Usage: stylara-demo STYLARA EMULATOR OUTPUT.png
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pointer_observer.h"
#include "xvfb_session.h"

namespace {

// A whole file copied; false when it cannot be read or written whole.
bool copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in.is_open() || !out.is_open())
        return false;
    out << in.rdbuf();
    out.flush();
    return out.good();
}

constexpr int kWidth = 1000; // screen pixels; device units are ten times these
constexpr int kHeight = 600;

struct Point {
    int x, y;
};

// The star's outline, corner to corner every second point of a pentagon, 12 steps per stroke.
std::vector<Point> starPath() {
    const double pi = 3.14159265358979;
    Point corners[5];
    for (int i = 0; i < 5; ++i) {
        double angle = -pi / 2 + i * 2 * pi / 5;
        corners[i] = {(int)lround(500 + 220 * cos(angle)), (int)lround(270 + 220 * sin(angle))};
    }
    const int order[6] = {0, 2, 4, 1, 3, 0};
    std::vector<Point> path;
    for (int stroke = 0; stroke < 5; ++stroke) {
        Point a = corners[order[stroke]], b = corners[order[stroke + 1]];
        for (int step = 0; step < 12; ++step)
            path.push_back({a.x + (b.x - a.x) * step / 12, a.y + (b.y - a.y) * step / 12});
    }
    path.push_back(corners[0]);
    return path;
}

std::string reportLine(int atMs, int buttons, Point p) {
    char line[80];
    int x = p.x * 10, y = p.y * 10;
    snprintf(line, sizeof line, "at %d report 10 %02X %02X %02X %02X %02X 00 00\n", atMs, buttons,
             x & 0xFF, x >> 8, y & 0xFF, y >> 8);
    return line;
}

void pauseMs(int ms) {
    usleep((useconds_t)ms * 1000);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: stylara-demo STYLARA EMULATOR OUTPUT.png\n");
        return 2;
    }
    const std::string stylara = argv[1], emulator = argv[2], output = argv[3];
    char folder[] = "/tmp/stylara-demo-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    const std::string dir = folder;

    // The pen: hover at the first corner, press, trace the star, lift.
    std::vector<Point> path = starPath();
    std::ostringstream script;
    script << "device 1 2 172F:0032\n";
    int at = 500;
    script << reportLine(at, 0, path[0]);
    for (const Point& p : path)
        script << reportLine(at += 25, 1, p);
    script << reportLine(at += 25, 0, path.back());
    std::ofstream(dir + "/star.script") << script.str();

    XvfbSession session{};
    if (!xvfbStart(&session, kWidth, kHeight) || !trayStart(&session)) {
        fprintf(stderr, "stylara-demo: Xvfb or tint2 did not start\n");
        return 1;
    }
    PointerObserver* observer = observerOpen();
    pid_t program = fork();
    if (program == 0) {
        std::string scriptPath = dir + "/star.script";
        execl(emulator.c_str(), emulator.c_str(), "--timeout", "60", scriptPath.c_str(), "--",
              stylara.c_str(), (char*)nullptr);
        _exit(127);
    }
    printf("stylara is running against the emulated tablet on display %s\n", session.name);

    // Collect the pointer's positions while the left button is down.
    std::vector<std::string> strokes;
    bool down = false, lifted = false;
    size_t taken = 0;
    for (int waited = 0; waited < 20000 && !lifted; waited += 10) {
        observerPoll(observer);
        const std::vector<std::string>& lines = observerLines(observer);
        for (; taken < lines.size(); ++taken) {
            const std::string& line = lines[taken];
            if (line == "press 1")
                down = true;
            else if (line == "release 1")
                lifted = true;
            else if (down && !lifted && line.compare(0, 3, "at ") == 0)
                strokes.push_back(line.substr(3));
        }
        pauseMs(10);
    }
    printf("the pen drew %zu points with the left button held\n", strokes.size());

    // Hover over the icon until the tooltip shows, take the tray corner, then end the program.
    const std::string findIcon =
        "xdotool search --sync --onlyvisible --name '^Stylara \\(RM=exit\\)$'";
    runTool((findIcon + " mousemove --window %1 12 12").c_str());
    pauseMs(2500); // the tooltip shows after 500 ms of hover, drawn in the next loop passes
    runTool(("import -window root -crop 360x110+0+" + std::to_string(kHeight - 110) + " '" + dir +
             "/tray.png'")
                .c_str());
    runTool((findIcon + " click 3").c_str());
    int status = 0;
    for (int waited = 0; waited < 10000 && waitpid(program, &status, WNOHANG) != program;
         waited += 10)
        pauseMs(10);
    int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    printf("a right click on the tray icon ended it with exit code %d\n", exitCode);

    // The picture: the path as the pointer took it, the tray with the tooltip below.
    std::string polyline;
    for (const std::string& point : strokes)
        polyline += " " + point;
    std::string draw =
        "convert -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
        " xc:white -fill none -stroke '#1f5fbf' -strokewidth 3 -draw 'polyline" + polyline +
        "' -fill '#333333' -stroke none -pointsize 18 -annotate +20+30 'Pointer path from the "
        "emulated pen (left button held)' '" +
        dir + "/path.png'";
    // Made inside the private folder and then copied: the output path, the user's word, never
    // reaches a shell.
    bool drawn = !strokes.empty() && runTool(draw.c_str()) == 0 &&
                 runTool(("convert '" + dir + "/path.png' -background white '(' '" + dir +
                          "/tray.png' -bordercolor white -border 10 ')' -gravity west -append '" +
                          dir + "/demo.png'")
                             .c_str()) == 0 &&
                 copyFile(dir + "/demo.png", output);
    observerClose(observer);
    trayStop(&session);
    xvfbStop(&session);
    runTool(("rm -rf '" + dir + "'").c_str());
    if (!drawn) {
        fprintf(stderr, "stylara-demo: no picture made\n");
        return 1;
    }
    printf("wrote %s\n", output.c_str());
    return exitCode == 0 ? 0 : 1;
}
