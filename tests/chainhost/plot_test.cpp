// chain.png and chain.svg: which axis scale is chosen and why, what is drawn (amounts or
// activities), the scenario's "plot" object and its errors, chain.svg committed with the rest,
// and gnuplot found where Windows installs it. Read back from what was drawn: a fixture gnuplot
// records what chainhost sent it (fake_gnuplot.cpp), and, where the real gnuplot is
// installed, the lines of its SVG are turned back into numbers through its own axis ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "chainhost/app/gnuplot_plot.hpp"
#include "chainhost/app/plot_series.hpp"
#include "chainhost_process.hpp"
#include "loader/plugin_library.hpp"
#include "run_fixtures.hpp"
#include "test_scenarios.hpp"

namespace {

namespace fs = std::filesystem;
using namespace chainhost_tests;
using nlohmann::json;
using Scale = chainhost::PlotOptions::Scale;

json uranium_series() {
    return json::parse(read_file(path_of(EXAMPLE_SCENARIOS_DIR) / "uranium_series.json"));
}

// Amounts of 10 to 100 over a short run: about one decade.
json narrow_scenario(const json& patch = json::object()) {
    return patched(
        chainhost_tests::cellchain_scenario(
            {{"amounts", {100, 50, 20, 10}}, {"end_time", 100}, {"output_interval", 50}}),
        patch);
}

// Rows of a CSV file with a header line: the numbers of each row.
std::vector<std::vector<double>> csv_rows(const std::string& contents) {
    std::vector<std::vector<double>> rows;
    std::istringstream lines(contents);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::vector<double> row;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) row.push_back(std::strtod(field.c_str(), nullptr));
        rows.push_back(row);
    }
    return rows;
}

// --- The axis ------------------------------------------------------------------------------

TEST(PlotAxis, LogOnlyWhenThePositiveValuesSpanMoreThanThreeDecadesOrWhenForced) {
    struct Case {
        std::vector<double> values;
        Scale scale;
        bool log;
    };
    const double inf = INFINITY;
    const Case cases[] = {
        {{1, 1000}, Scale::automatic, false},     // three decades exactly
        {{1, 1000.5}, Scale::automatic, true},    // a little more
        {{0, 2, 1999}, Scale::automatic, false},  // zero is not drawn on a log axis
        {{-5e9, 3, 4}, Scale::automatic, false},  // nor is a negative value
        {{1e-300, 1}, Scale::automatic, true},
        {{inf, 1, 2}, Scale::automatic, false},  // nor infinity
        {{1, 1e6}, Scale::linear, false},
        {{2, 3}, Scale::log, true},
        {{0, -1}, Scale::log, false},  // nothing a log axis could show
        {{}, Scale::automatic, false},
    };
    for (const Case& c : cases) {
        chainhost::PositiveRange range;
        for (double value : c.values) range.add(value);
        EXPECT_EQ(chainhost::use_log_axis(c.scale, range), c.log)
            << testing::PrintToString(c.values) << " scale " << int(c.scale);
    }
}

// --- The scenario's "plot" object ----------------------------------------------------------

TEST(PlotOptions, MistakesAreRefusedBeforeTheRunNamingTheField) {
    struct Case {
        json patch;
        const char* message;
    };
    const json fixedchain_activity = {{"plugin", "fixedchain"},
                                      {"plot", {{"quantity", "activity"}}}};
    const Case cases[] = {
        {{{"plot", "log"}},
         "field \"plot\" must be an object {\"scale\", \"time_scale\", \"quantity\", \"svg\"}, not "
         "\"log\""},
        {{{"plot", {{"scale", "logarithmic"}}}},
         "field \"plot.scale\" must be \"auto\", \"linear\" or \"log\", not \"logarithmic\""},
        {{{"plot", {{"scale", {1}}}}},
         "field \"plot.scale\" must be \"auto\", \"linear\" or \"log\", not an array"},
        {{{"plot", {{"time_scale", "auto"}}}},
         "field \"plot.time_scale\" must be \"linear\" or \"log\", not \"auto\""},
        {{{"plot", {{"quantity", 3}}}},
         "field \"plot.quantity\" must be \"amount\" or \"activity\", not 3"},
        {{{"plot", {{"svg", "yes"}}}}, "field \"plot.svg\" must be true or false, not \"yes\""},
        {{{"plot", {{"colour", "red"}}}},
         "field \"plot.colour\" is not a field of \"plot\" (expected one of: scale, time_scale, "
         "quantity, svg)"},
        {fixedchain_activity,
         "field \"plot.quantity\": \"activity\" needs \"chain_constants\": fixedchain's constants "
         "are built in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch.dump());
        TemporaryFolder folder;
        write_scenario(folder / "s.json", chainhost_tests::cellchain_scenario(c.patch));
        const auto result =
            run_chainhost({"run", text(folder / "s.json"), "--out", text(folder / "out")});
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find("s.json: " + std::string(c.message)), std::string::npos)
            << result.err;
        EXPECT_FALSE(fs::exists(folder / "out"));
    }
}

// --- What chainhost asks gnuplot to draw (the fixture records it) ---------------------------

struct DrawnCase {
    const char* name;
    json scenario;
    const char* value_scale;
    const char* time_scale;
    const char* note = "";  // on stderr
};

TEST(PlotRequest, TheScaleFollowsTheSpanOfTheTotalsUnlessTheScenarioForcesIt) {
    const DrawnCase cases[] = {
        {"narrow", narrow_scenario(), "linear", "linear"},
        {"narrow forced log", narrow_scenario({{"plot", {{"scale", "log"}}}}), "log", "linear"},
        {"uranium series", uranium_series(), "log", "linear"},
        {"uranium series forced linear",
         patched(uranium_series(), {{"plot", {{"scale", "linear"}}}}), "linear", "linear"},
        {"uranium series, log time", patched(uranium_series(), {{"plot", {{"time_scale", "log"}}}}),
         "log", "log"},
        // A log axis would show nothing, and gnuplot would refuse to draw it.
        {"nothing positive, forced log",
         narrow_scenario({{"amounts", {0, 0, 0, 0}}, {"plot", {{"scale", "log"}}}}), "linear",
         "linear",
         "note: no value drawn is positive, so the picture's axis is linear, not the log axis "
         "\"plot.scale\" asks for\n"},
    };
    for (const DrawnCase& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        write_scenario(folder / "s.json", c.scenario);
        const FakeGnuplot gnuplot(folder);
        const auto result =
            run_chainhost({"run", text(folder / "s.json"), "--out", text(folder / "out")});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, c.note);
        const json facts = gnuplot.facts();
        const auto arguments = facts["arguments"].get<std::vector<std::string>>();
        ASSERT_EQ(arguments.size(), 9u);
        EXPECT_EQ(arguments[5], "") << "no SVG asked for";
        EXPECT_EQ(arguments[6], c.value_scale);
        EXPECT_EQ(arguments[7], c.time_scale);
        EXPECT_EQ(arguments[8], "amount");
        // What gnuplot read is totals.csv as committed.
        EXPECT_EQ(facts["data"], read_file(folder / "out" / "totals.csv"));
        EXPECT_EQ(folder_listing(folder / "out"),
                  (std::vector<std::string>{"chain.png", "concentrations.csv", "totals.csv"}));
    }
}

// Activities are each species' decay constant times its amount, summed over the cells with
// each cell's own k3 and k4: checked against concentrations.csv and the scenario's constants.
TEST(PlotRequest, ActivitiesAreSummedOverTheCellsWithEachCellsOwnConstants) {
    TemporaryFolder folder;
    const json scenario = chainhost_tests::cellchain_scenario(
        {{"grid", {3, 1, 1}},
         {"cell_values", {{"k3", {0.001, 0.02, 0.3}}, {"k4", {0.5, 0.002, 0.0001}}}},
         {"plot", {{"quantity", "activity"}}}});
    write_scenario(folder / "s.json", scenario);
    const FakeGnuplot gnuplot(folder);
    const auto result =
        run_chainhost({"run", text(folder / "s.json"), "--out", text(folder / "out")});
    ASSERT_EQ(result.status, 0) << result.err;
    const json facts = gnuplot.facts();
    EXPECT_EQ(facts["arguments"][8], "activity");
    EXPECT_EQ(facts["arguments"][4], "s: activities over 3 cells");
    const std::string data = facts["data"];
    EXPECT_EQ(data.substr(0, data.find('\n')), "time,a1,a2,a3,a4");

    const auto activities = csv_rows(data);
    const auto concentrations = csv_rows(read_file(folder / "out" / "concentrations.csv"));
    ASSERT_EQ(activities.size() * 3, concentrations.size());
    const json& h = scenario["host_constants"];
    for (std::size_t t = 0; t < activities.size(); ++t) {
        long double expected[4] = {};
        for (std::size_t cell = 0; cell < 3; ++cell) {
            const std::vector<double>& row = concentrations[t * 3 + cell];  // time,i,j,k,c1..c4
            ASSERT_EQ(row[0], activities[t][0]);
            const double k[4] = {h[0], h[1], scenario["cell_values"]["k3"][cell],
                                 scenario["cell_values"]["k4"][cell]};
            for (int n = 0; n < 4; ++n) {
                expected[n] += static_cast<long double>(k[n]) * row[std::size_t(4 + n)];
            }
        }
        for (int n = 0; n < 4; ++n) {
            EXPECT_NEAR(activities[t][std::size_t(1 + n)], double(expected[n]),
                        1e-14 * std::fabs(double(expected[n])))
                << "time " << activities[t][0] << ", species " << n + 1;
        }
    }
    // totals.csv keeps its columns; the activities' scratch file is gone.
    EXPECT_EQ(read_file(folder / "out" / "totals.csv").substr(0, 17), "time,m1,m2,m3,m4\n");
    EXPECT_EQ(folder_listing(folder / "out"),
              (std::vector<std::string>{"chain.png", "concentrations.csv", "totals.csv"}));
}

// A plug-in chainhost does not know has constants only the scenario can give.
TEST(PlotRequest, ActivitiesOfAnUnknownPluginNeedChainConstants) {
    TemporaryFolder folder;
    const std::string plugin = loader::plugin_file_name("mychain");
    fs::copy_file(loader::executable_directory() / loader::plugin_file_name("cellchain"),
                  folder / plugin);
    const json scenario = chainhost_tests::cellchain_scenario(
        {{"plugin", plugin}, {"plot", {{"quantity", "activity"}}}});
    write_scenario(folder / "s.json", scenario);
    const auto refused =
        run_chainhost({"run", text(folder / "s.json"), "--out", text(folder / "out")});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("s.json: field \"plot.quantity\": \"activity\" needs "
                               "\"chain_constants\": chainhost cannot know the decay constants "
                               "of the plug-in " +
                               plugin),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(folder / "out"));

    // Given them, every cell has those: the activity is k times the total.
    const json k = {{"k1", 0.5}, {"k2", 0.25}, {"k3", 2}, {"k4", 4},
                    {"y2", 1},   {"y3", 1},    {"y4", 1}};
    write_scenario(folder / "s.json", patched(scenario, {{"chain_constants", k}}));
    const FakeGnuplot gnuplot(folder);
    const auto drawn =
        run_chainhost({"run", text(folder / "s.json"), "--out", text(folder / "out")});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const auto activities = csv_rows(gnuplot.facts()["data"]);
    const auto totals = csv_rows(read_file(folder / "out" / "totals.csv"));
    ASSERT_EQ(activities.size(), totals.size());
    for (std::size_t t = 0; t < totals.size(); ++t) {
        for (std::size_t n = 1; n <= 4; ++n) {
            const double constant = k[std::string("k") + char('0' + n)];
            EXPECT_NEAR(activities[t][n], constant * totals[t][n], 1e-15 * constant * totals[t][n])
                << "time " << totals[t][0] << ", species " << n;
        }
    }
}

// chain.svg is an output like the others: drawn when asked (by --svg or by the scenario), and
// an older one goes when this run draws none, so the folder never mixes two runs.
TEST(PlotRequest, ChainSvgIsCommittedWhenAskedAndAnOlderOneGoesWhenNot) {
    TemporaryFolder folder;
    write_scenario(folder / "s.json", narrow_scenario());
    write_scenario(folder / "svg.json", narrow_scenario({{"plot", {{"svg", true}}}}));
    const FakeGnuplot gnuplot(folder);
    const std::vector<std::string> with_svg{"chain.png", "chain.svg", "concentrations.csv",
                                            "totals.csv"},
        without_svg{"chain.png", "concentrations.csv", "totals.csv"};

    for (const auto& [arguments, listing] :
         std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>{
             {{"run", text(folder / "s.json"), "--out", text(folder / "out"), "--svg"}, with_svg},
             {{"run", text(folder / "s.json"), "--out", text(folder / "out")}, without_svg},
             {{"run", text(folder / "svg.json"), "--out", text(folder / "out")}, with_svg}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const auto result = run_chainhost(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(folder_listing(folder / "out"), listing);
        const auto sent = gnuplot.facts()["arguments"];
        if (listing == with_svg) {
            EXPECT_TRUE(chainhost::is_whole_svg(folder / "out" / "chain.svg"));
            EXPECT_EQ(path_of(sent[5]).parent_path(), fs::absolute(folder / "out"));
            EXPECT_NE(result.out.find("chain.png, chain.svg\n"), std::string::npos) << result.out;
        }
    }

    // Without gnuplot neither picture is drawn and both older ones go.
    const ScopedVariable nowhere("CHAINHOST_GNUPLOT", text(folder / "no-such-gnuplot"));
    const auto plain =
        run_chainhost({"run", text(folder / "svg.json"), "--out", text(folder / "out")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err,
              "note: CHAINHOST_GNUPLOT names " + text(folder / "no-such-gnuplot") +
                  ", which is not a program, so chain.png and chain.svg were not drawn\n");
    EXPECT_EQ(folder_listing(folder / "out"),
              (std::vector<std::string>{"concentrations.csv", "totals.csv"}));
}

#ifdef _WIN32
// gnuplot's Windows installer leaves the PATH alone: chainhost looks in Program Files too, in
// each of the three folders a 32-bit or 64-bit program may be told of. Asked in this process:
// Wine sets these variables afresh in every process it starts.
TEST(FindGnuplot, FindsItInProgramFilesWhenItIsNotOnThePath) {
    for (const char* variable : {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)"}) {
        SCOPED_TRACE(variable);
        TemporaryFolder folder;
        fs::create_directories(folder / "Programs" / "gnuplot" / "bin");
        fs::copy_file(fake_gnuplot(), folder / "Programs" / "gnuplot" / "bin" / "gnuplot.exe");
        fs::create_directories(folder / "empty");
        const std::string empty = text(folder / "empty");
        const ScopedVariable no_choice("CHAINHOST_GNUPLOT", std::nullopt), path("PATH", empty),
            programs("ProgramFiles", empty), programs_64("ProgramW6432", empty),
            programs_32("ProgramFiles(x86)", empty);
        std::string note;
        EXPECT_EQ(chainhost::find_gnuplot(note), fs::path()) << "nowhere yet";
        const ScopedVariable installed(variable, text(folder / "Programs"));
        EXPECT_EQ(chainhost::find_gnuplot(note),
                  folder / "Programs" / "gnuplot" / "bin" / "gnuplot.exe");
        EXPECT_EQ(note, "");
    }
}
#endif

// --- What the real gnuplot drew, read back from its SVG --------------------------------------

struct Point {
    double x, y;
};

// One line of the picture: the key's sample, then the data, each run of points unbroken.
struct DrawnLine {
    std::string stroke, dasharray;
    std::vector<std::vector<Point>> runs;
};

struct Tick {
    double pixel, value;
};

struct DrawnPicture {
    std::map<std::string, DrawnLine> lines;  // by their title in the key
    std::vector<Tick> x_ticks, y_ticks;
    std::vector<std::string> texts;
};

std::vector<std::vector<Point>> path_runs(const std::string& d) {
    std::vector<std::vector<Point>> runs;
    static const std::regex kStep(R"(([ML])\s*([-0-9.]+),([-0-9.]+))");
    for (auto it = std::sregex_iterator(d.begin(), d.end(), kStep); it != std::sregex_iterator();
         ++it) {
        if ((*it)[1] == "M") runs.emplace_back();
        runs.back().push_back({std::stod((*it)[2]), std::stod((*it)[3])});
    }
    return runs;
}

DrawnPicture read_svg(const std::string& svg) {
    DrawnPicture picture;
    static const std::regex kText(R"(<text>([^<]*)</text>)");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), kText);
         it != std::sregex_iterator(); ++it) {
        picture.texts.push_back((*it)[1]);
    }
    // A tick: its mark, then its label.
    static const std::regex kTick(
        R"re(<path stroke='black'\s+d='M([-0-9.]+),([-0-9.]+) L([-0-9.]+),([-0-9.]+)[^']*'/>\s*<g transform="translate\([^)]*\)"[^>]*>\s*<text>([^<]*)</text>)re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), kTick);
         it != std::sregex_iterator(); ++it) {
        const double x1 = std::stod((*it)[1]), y1 = std::stod((*it)[2]), x2 = std::stod((*it)[3]),
                     y2 = std::stod((*it)[4]);
        const double value = std::strtod((*it)[5].str().c_str(), nullptr);
        if (y1 == y2) picture.y_ticks.push_back({y1, value});
        if (x1 == x2) picture.x_ticks.push_back({x1, value});
    }
    static const std::regex kLine(
        R"(<text>(species [1-4])</text>[\s\S]*?<path stroke='([^']*)'(?: stroke-dasharray='([^']*)')?\s+d='([^']*)')");
    std::size_t at = 0;
    while ((at = svg.find("<g id=\"gnuplot_plot_", at)) != std::string::npos) {
        const std::size_t end = svg.find("<g id=\"gnuplot_plot_", at + 1);
        const std::string group =
            svg.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::smatch match;
        if (std::regex_search(group, match, kLine)) {
            picture.lines[match[1]] = {match[2], match[3], path_runs(match[4])};
        }
        at += 1;
    }
    return picture;
}

// The value at a pixel, from the first and last ticks of the axis.
double value_at(const std::vector<Tick>& ticks, double pixel, bool log) {
    const Tick& a = ticks.front();
    const Tick& b = ticks.back();
    const auto f = [log](double v) { return log ? std::log10(v) : v; };
    const double scaled =
        f(a.value) + (pixel - a.pixel) * (f(b.value) - f(a.value)) / (b.pixel - a.pixel);
    return log ? std::pow(10.0, scaled) : scaled;
}

struct RealCase {
    const char* name;
    json scenario;
    bool log_values, log_time;
    bool activity;
};

// Every point of every line, turned back into a time and a value through the axes' own ticks,
// is a row of what chainhost computed; what a log axis cannot show is left out, never drawn as
// a fall to the axis; the four lines differ in dash pattern as well as colour.
TEST(RealGnuplot, DrawsWhatWasComputedOnTheAxesChosen) {
    std::string unused;
    const ScopedVariable no_fake("CHAINHOST_GNUPLOT", std::nullopt);
    if (chainhost::find_gnuplot(unused).empty()) GTEST_SKIP() << "gnuplot is not installed";
    const RealCase cases[] = {
        {"uranium series", uranium_series(), true, false, false},
        {"uranium series, log time", patched(uranium_series(), {{"plot", {{"time_scale", "log"}}}}),
         true, true, false},
        // The activities span less than two decades.
        {"uranium series, activities",
         patched(uranium_series(), {{"plot", {{"quantity", "activity"}}}}), false, false, true},
        {"zero at the start, linear",
         chainhost_tests::cellchain_scenario({{"plot", {{"scale", "linear"}}}}), false, false,
         false},
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        write_scenario(folder / "s.json", c.scenario);
        const auto result =
            run_chainhost({"run", text(folder / "s.json"), "--out", text(folder / "out"), "--svg"});
        ASSERT_EQ(result.status, 0) << result.err;
        ASSERT_TRUE(chainhost::is_whole_png(folder / "out" / "chain.png"));
        const DrawnPicture picture = read_svg(read_file(folder / "out" / "chain.svg"));
        ASSERT_GE(picture.x_ticks.size(), 2u);
        ASSERT_GE(picture.y_ticks.size(), 2u);
        const std::string label =
            std::string(c.activity ? "total activity over all cells (decay constant x amount)"
                                   : "total amount over all cells") +
            (c.log_values ? ", log scale" : "");
        EXPECT_NE(std::find(picture.texts.begin(), picture.texts.end(), label), picture.texts.end())
            << label;
        EXPECT_NE(std::find(picture.texts.begin(), picture.texts.end(),
                            c.log_time ? "time, log scale" : "time"),
                  picture.texts.end());

        // The values drawn: activities are k times the totals in this one cell.
        const json& s = c.scenario;
        const double k[4] = {s["host_constants"][0], s["host_constants"][1], s["cell_values"]["k3"],
                             s["cell_values"]["k4"]};
        const auto totals = csv_rows(read_file(folder / "out" / "totals.csv"));
        ASSERT_EQ(picture.lines.size(), 4u);
        std::vector<std::string> dashes;
        for (int n = 1; n <= 4; ++n) {
            SCOPED_TRACE("species " + std::to_string(n));
            const DrawnLine& line = picture.lines.at("species " + std::to_string(n));
            dashes.push_back(line.dasharray);
            // The key's sample, then one unbroken run of data.
            ASSERT_EQ(line.runs.size(), 2u);
            std::vector<std::pair<double, double>> expected;
            for (const auto& row : totals) {
                const double value =
                    c.activity ? k[n - 1] * row[std::size_t(n)] : row[std::size_t(n)];
                if ((c.log_values && !(value > 0)) || (c.log_time && !(row[0] > 0))) continue;
                expected.emplace_back(row[0], value);
            }
            const std::vector<Point>& drawn = line.runs[1];
            ASSERT_EQ(drawn.size(), expected.size());
            const auto span = [](const std::vector<Tick>& ticks) {
                return std::fabs(ticks.back().value - ticks.front().value);
            };
            for (std::size_t m = 0; m < drawn.size(); ++m) {
                const double time = value_at(picture.x_ticks, drawn[m].x, c.log_time);
                const double value = value_at(picture.y_ticks, drawn[m].y, c.log_values);
                if (c.log_time) {
                    EXPECT_NEAR(std::log10(time), std::log10(expected[m].first), 0.01) << m;
                } else {
                    EXPECT_NEAR(time, expected[m].first, 0.002 * span(picture.x_ticks)) << m;
                }
                if (c.log_values) {
                    EXPECT_NEAR(std::log10(value), std::log10(expected[m].second), 0.01) << m;
                } else {
                    EXPECT_NEAR(value, expected[m].second, 0.002 * span(picture.y_ticks)) << m;
                }
            }
        }
        // Solid, then three different dash patterns.
        EXPECT_EQ(dashes[0], "");
        for (std::size_t a = 1; a < 4; ++a) {
            EXPECT_NE(dashes[a], "");
            for (std::size_t b = 0; b < a; ++b) EXPECT_NE(dashes[a], dashes[b]);
        }
        if (c.activity) {
            // Secular equilibrium: the activities of species 1, 2 and 3 meet, to the pixel.
            const auto& last = picture.lines.at("species 1").runs[1].back();
            for (const char* daughter : {"species 2", "species 3"}) {
                EXPECT_NEAR(picture.lines.at(daughter).runs[1].back().y, last.y, 0.5) << daughter;
            }
        }
    }
}

}  // namespace
