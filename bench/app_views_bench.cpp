// The views' share of the app's 2-second status read: one refresh of each of the seven tabs
// (shown, at the size the window gives its pages), of the window's header and of the tray
// menu, each with the layout and painting it causes, for the document of a long-running
// contributing node (64 peers, 50 activity entries, 20 receipts, both role blocks). Every
// view is measured on a read that brings an equal document ("same") and on one that brings
// the next read's document ("next": a new round, receipt, activity entry and times), and the
// whole window with the tray menu, with and without the file read and decode before it; the
// whole read with the window closed to the tray; a minute of the event loop left alone with
// the window open or closed (its CPU time). Then the documents at the read cap of
// hostile_status.h through the whole app: a poll with each tab in front, a round of tab
// switches, and the memory with such a document and after small documents came back
// (`--write-documents DIR` writes these documents as files instead, for the real app). A
// whole poll is measured from the tick to the views refreshed and by the main thread's CPU
// time and longest stall in it, the model's worker reading and decoding the file meanwhile.
// The model is the app's own over a temporary install tree with the fake daemon running; its
// timer is stopped, so only the benchmark refreshes. Main thread (a QApplication of the
// offscreen platform, made in this program's own main).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QEventLoop>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/contributing_status.h"
#include "bench/hostile_status.h"
#include "desktop/core/node_status.h"
#include "desktop/core/tone.h"
#include "desktop/model/app_model.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/views/activity_tab.h"
#include "desktop/views/app_actions.h"
#include "desktop/views/capabilities_tab.h"
#include "desktop/views/contribution_tab.h"
#include "desktop/views/main_window.h"
#include "desktop/views/network_tab.h"
#include "desktop/views/node_tab.h"
#include "desktop/views/overview_tab.h"
#include "desktop/views/settings_tab.h"
#include "desktop/views/tray_icon.h"
#include "desktop/views/window_header.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using vk::AppModel;
using vk::AppTab;

// What the read after this one brings: the equal document (the daemon rewrote nothing the
// views show), the same node two seconds on (new times only, what most reads bring), or two
// seconds on with a new round (a receipt and an activity entry, once a minute or so).
enum class Change { same, tick, round };
constexpr const char* kChangeNames[] = {"same", "tick", "round"};

// The layout and painting a refresh left behind, done now: widgets post both (the layout
// requests and the update request of their window's dirty region) to the event queue.
void settle() { QCoreApplication::sendPostedEvents(); }

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

double elapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

// The longest time the main thread's event loop went without turning while it runs, seen
// by a timer that asks to run every millisecond: what an input event waits at worst. The
// probe's own cost is a few microseconds a turn.
class StallProbe {
 public:
  StallProbe() {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { mark(); });
  }
  void start() {
    m_longest = 0;
    m_last = std::chrono::steady_clock::now();
    m_timer.start();
  }
  // The longest stall since `start`, in ms.
  double stop() {
    mark();
    m_timer.stop();
    return m_longest;
  }

 private:
  void mark() {
    m_longest = std::max(m_longest, elapsedMs(m_last));
    m_last = std::chrono::steady_clock::now();
  }
  QTimer m_timer;
  std::chrono::steady_clock::time_point m_last;
  double m_longest = 0;
};

// What one poll cost: from the tick to the views refreshed (`wallMs`, the wait for the
// model's worker included), the main thread's CPU time in it (`uiMs`) and its longest stall.
struct PollCost {
  double wallMs = 0;
  double uiMs = 0;
  double stallMs = 0;
};

// The app as the benchmarks share it: the model with its daemon running, the documents the
// poll alternates between, and the size the main window gives a tab's page.
class App {
 public:
  App() : m_fixture(m_dir.path(), setup()) {
    m_ok = m_fixture.bootstrap();
    // Documents of the daemon the model runs: another's would be held back as not yet its.
    const pid_t daemon = model().supervisor().state().pid;
    m_first = bench::contributingNodeDocument(0, /*newRounds=*/true, daemon);
    m_tick = bench::contributingNodeDocument(1, /*newRounds=*/false, daemon);
    m_round = bench::contributingNodeDocument(1, /*newRounds=*/true, daemon);
    // The wall clock just after the document's own time, as on the user's computer.
    m_fixture.clock().setWall(
        std::chrono::system_clock::time_point(std::chrono::seconds(bench::kNow + 1)));
    load(Change::same, 0);
    m_ok = m_ok && model().status() && model().status()->contribution && model().status()->owner;
    vk::MainWindow window(model(), m_pasteboard, m_actions);
    window.show();
    QCoreApplication::sendPostedEvents();
    m_pageSize = window.page(AppTab::overview)->size();
  }

  bool ok() const { return m_ok; }
  pid_t daemonPid() { return model().supervisor().state().pid; }
  AppModel& model() { return m_fixture.model(); }
  vk::Pasteboard& pasteboard() { return m_pasteboard; }
  vk::AppActions& actions() { return m_actions; }
  QSize pageSize() const { return m_pageSize; }
  // Read number `read` of a poll whose reads bring `change`: the first document, then by
  // turns the changed one and the first again.
  const std::string& document(Change change, int read) const {
    if (read % 2 == 0 || change == Change::same) return m_first;
    return change == Change::tick ? m_tick : m_round;
  }

  // That read's document in the status file.
  void write(Change change, int read) { write(document(change, read)); }
  void write(const std::string& document) {
    vk::apptest::writeText(m_fixture.data() + "/node/v2/status.json", document);
  }
  // And in the model, without telling any view (the benchmark tells them while timing).
  void load(Change change, int read) {
    write(change, read);
    const bool blocked = model().blockSignals(true);
    m_fixture.readStatus();
    model().blockSignals(blocked);
  }
  // One poll as the event loop runs it: the tick starts the read, the loop waits for the
  // model's worker and applies the result, and the views lay out and paint what it changed.
  void poll() {
    model().readStatus();
    m_fixture.awaitStatusRead();
    settle();
  }
  PollCost measuredPoll() {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = threadCpuMs();
    m_probe.start();
    poll();
    PollCost cost;
    cost.stallMs = m_probe.stop();
    cost.uiMs = threadCpuMs() - cpu;
    cost.wallMs = elapsedMs(start);
    return cost;
  }

 private:
  static vk::apptest::ModelFixture::Setup setup() {
    vk::apptest::ModelFixture::Setup s;
    s.daemon = VK_FAKE_DAEMON;
    s.periods.statusPoll = 24h;  // the benchmark reads instead
    return s;
  }
  testsupport::TempDir m_dir;
  vk::apptest::ModelFixture m_fixture;
  vk::MemoryPasteboard m_pasteboard;
  vk::AppActions m_actions{m_fixture.model(), m_pasteboard};
  std::string m_first, m_tick, m_round;
  QSize m_pageSize;
  StallProbe m_probe;
  bool m_ok = false;
};

// Counts the paint events the views get, for the counter of one refresh's redraws.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Shows a window and lets the platform expose it, as the event loop would: an unexposed
// window paints nothing.
void showExposed(QWidget& window) {
  window.show();
  for (int i = 0; i < 200 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  settle();
}

// Times `refresh` and what it leaves to lay out and paint. Every iteration first loads the
// next read's document (untimed), as each 2-second read brings one.
void measure(benchmark::State& state, App& app, const std::function<void()>& refresh,
             Change change) {
  if (!app.ok()) {
    state.SkipWithError("the app did not start with the document");
    return;
  }
  // A few reads before the timing, so the first use of fonts and caches is behind; the last
  // one counts what a changed read paints.
  int read = 0;
  for (; read < 3; ++read) {
    app.load(change, read);
    refresh();
    settle();
  }
  PaintCounter counter;
  QCoreApplication::instance()->installEventFilter(&counter);
  app.load(change, read);
  refresh();
  settle();
  QCoreApplication::instance()->removeEventFilter(&counter);
  for (auto _ : state) {
    state.PauseTiming();
    app.load(change, ++read);
    state.ResumeTiming();
    refresh();
    settle();
  }
  state.counters["paints"] = counter.paints;
  app.load(Change::same, 0);
}

// A tab's page made as the main window makes it; the caller owns it.
QWidget* makePage(AppTab tab, App& app) {
  AppModel& model = app.model();
  vk::Pasteboard& pasteboard = app.pasteboard();
  switch (tab) {
    case AppTab::overview:
      return new vk::OverviewTab(model, pasteboard);
    case AppTab::node:
      return new vk::NodeTab(model, pasteboard);
    case AppTab::network:
      return new vk::NetworkTab(model, pasteboard);
    case AppTab::capabilities:
      return new vk::CapabilitiesTab(model);
    case AppTab::contribution:
      return new vk::ContributionTab(model, pasteboard);
    case AppTab::activity:
      return new vk::ActivityTab(model, pasteboard);
    case AppTab::settings:
      return new vk::SettingsTab(model, pasteboard, app.actions());
  }
  return nullptr;
}

// One tab shown alone at its page size: the model's change reaches it and nothing else.
void BM_Tab(benchmark::State& state, App& app, AppTab tab, Change change) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(makePage(tab, app));
  host.resize(app.pageSize());
  showExposed(host);
  measure(
      state, app, [&] { Q_EMIT app.model().changed(); }, change);
}

// The header as the window refreshes it: the network's name, shown upper-cased.
void BM_Header(benchmark::State& state, App& app, Change change) {
  vk::WindowHeader header(app.model().tier());
  header.resize(app.pageSize().width(), header.sizeHint().height());
  showExposed(header);
  measure(
      state, app,
      [&] { header.setEnvironmentName(QString::fromStdString(app.model().environmentName())); },
      change);
}

// The tray menu's lines and commands, closed (as it mostly is) or open on the screen.
void BM_TrayMenu(benchmark::State& state, App& app, bool open, Change change) {
  vk::TrayIcon tray(app.model(), app.actions());
  if (open) {
    tray.menu()->popup(QPoint(0, 0));
    showExposed(*tray.menu());
  }
  measure(
      state, app, [&] { Q_EMIT app.model().changed(); }, change);
  tray.menu()->hide();
}

// Everything the app shows at once, the Contribution tab in front: the window with its
// header and seven tabs, the binding sheet's check and the tray menu.
struct WholeApp {
  explicit WholeApp(App& app)
      : window(app.model(), app.pasteboard(), app.actions()), tray(app.model(), app.actions()) {
    app.model().setTab(AppTab::contribution);
    showExposed(window);
  }
  vk::MainWindow window;
  vk::TrayIcon tray;
};

void BM_WholeApp(benchmark::State& state, App& app, Change change) {
  WholeApp whole(app);
  measure(
      state, app, [&] { Q_EMIT app.model().changed(); }, change);
}

// The whole 2-second read: the file and the app's reader on the model's worker, then the
// answer matching and every view's refresh with its layout and painting; or, with the window
// closed to the tray, the views waiting for their next showing and only the tray following.
// Time is from the tick to the views refreshed, CPU the main thread's share of it (the
// benchmark's CPU column counts this thread only); `stall_ms` the longest the event loop
// did not turn.
void BM_StatusRead(benchmark::State& state, App& app, Change change, bool windowOpen) {
  if (!app.ok()) {
    state.SkipWithError("the app did not start with the document");
    return;
  }
  WholeApp whole(app);
  if (!windowOpen) whole.window.hide();
  settle();
  int read = 0;
  double stall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    app.write(change, ++read);
    state.ResumeTiming();
    stall = std::max(stall, app.measuredPoll().stallMs);
  }
  state.counters["stall_ms"] = stall;
  state.counters["doc_bytes"] = static_cast<double>(app.document(change, read).size());
  app.load(Change::same, 0);
}

double cpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A minute of the app left alone, as the event loop runs it: a read every 2 seconds of the
// document two seconds on (new times only, as the daemon's idle one), written a second
// before each read; the window open on the Overview or closed to the tray. The CPU time of
// this process over the minute (the writes of the file included, the daemon's own not).
void BM_IdleMinute(benchmark::State& state, App& app, bool windowOpen) {
  if (!app.ok()) {
    state.SkipWithError("the app did not start with the document");
    return;
  }
  WholeApp whole(app);
  app.model().setTab(AppTab::overview);
  if (!windowOpen) whole.window.hide();
  settle();
  int read = 0;
  QTimer writes;
  QTimer reads;
  for (QTimer* timer : {&writes, &reads}) {
    timer->setInterval(2000);
    timer->setTimerType(Qt::CoarseTimer);
  }
  // The reads' own share, and the writes' (the daemon's in the app's life).
  double readMs = 0;
  double writeMs = 0;
  QObject::connect(&writes, &QTimer::timeout, [&] {
    const double start = cpuMs();
    app.write(Change::tick, ++read);
    writeMs += cpuMs() - start;
  });
  QObject::connect(&reads, &QTimer::timeout, [&] {
    const double start = cpuMs();
    // With the worker's read and what it leaves to lay out and paint, as the loop would
    // do them next.
    app.poll();
    readMs += cpuMs() - start;
  });
  for (auto _ : state) {
    const double before = cpuMs();
    QEventLoop minute;
    QTimer::singleShot(60000, &minute, &QEventLoop::quit);
    writes.start();
    QTimer::singleShot(1000, &reads, qOverload<>(&QTimer::start));
    minute.exec();
    writes.stop();
    reads.stop();
    const double used = cpuMs() - before;
    state.counters["cpu_ms"] = used;
    state.counters["core_percent"] = used / 600.0;
    state.counters["reads_ms"] = readMs;
    state.counters["writes_ms"] = writeMs;
    state.counters["reads"] = read;
  }
  app.load(Change::same, 0);
}

// The resident set of this process, in MB.
double residentMB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kB = 0;
      status >> kB;
      return kB / 1024;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

// Every tab brought to the front once, as a person looking round the window does.
void visitEveryTab(App& app) {
  for (AppTab tab : vk::kAllTabs) {
    app.model().setTab(tab);
    settle();
  }
}

// The small document polled a few times with every tab looked at: what the app holds while
// it shows an ordinary node.
void backToSmall(App& app) {
  for (int read = 0; read < 3; ++read) {
    app.write(Change::same, read);
    app.poll();
  }
  visitEveryTab(app);
}

// One poll of a hostile document after another, the whole app up with `tab` in front, each
// measured as BM_StatusRead's: Time from the tick to the views refreshed, CPU the main
// thread's. The first poll (the document's arrival) is reported apart; the memory with the
// document and after the small document came back beside the memory before.
void BM_HostilePoll(benchmark::State& state, App& app, bench::Hostile kind, AppTab tab) {
  if (!app.ok()) {
    state.SkipWithError("the app did not start with the document");
    return;
  }
  const std::string reads[2] = {bench::hostileDocument(kind, 0, app.daemonPid()),
                                bench::hostileDocument(kind, 1, app.daemonPid())};
  if (reads[0].size() > bench::kReadCap) {
    state.SkipWithError("the document is over the read cap");
    return;
  }
  // The worker's decode in a poll, alone on this thread: the document decoded, nothing shown.
  {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(vk::NodeStatus::decode(reads[0]));
    state.counters["decode_ms"] = elapsedMs(start);
  }
  WholeApp whole(app);
  backToSmall(app);
  const double before = residentMB();
  app.model().setTab(tab);
  settle();
  app.write(reads[0]);
  const PollCost arrival = app.measuredPoll();
  state.counters["arrival_ms"] = arrival.wallMs;
  state.counters["arrival_ui_ms"] = arrival.uiMs;
  state.counters["arrival_stall_ms"] = arrival.stallMs;
  PollCost slowest;
  int read = 0;
  for (auto _ : state) {
    state.PauseTiming();
    app.write(reads[++read % 2]);
    state.ResumeTiming();
    const PollCost cost = app.measuredPoll();
    slowest.wallMs = std::max(slowest.wallMs, cost.wallMs);
    slowest.uiMs = std::max(slowest.uiMs, cost.uiMs);
    slowest.stallMs = std::max(slowest.stallMs, cost.stallMs);
  }
  state.counters["slowest_ms"] = slowest.wallMs;
  state.counters["slowest_ui_ms"] = slowest.uiMs;
  state.counters["stall_ms"] = slowest.stallMs;
  // A read of the bytes read just before: the daemon writes every 5 s, the app reads every 2.
  state.counters["same_ui_ms"] = app.measuredPoll().uiMs;
  state.counters["rss_before_mb"] = before;
  state.counters["rss_mb"] = residentMB();
  state.counters["doc_bytes"] = static_cast<double>(reads[0].size());
  backToSmall(app);
  state.counters["rss_after_mb"] = residentMB();
  app.load(Change::same, 0);
}

// Tab switches with a hostile document shown, the whole app up: each iteration brings the
// next tab to the front (with its refresh, layout and painting).
void BM_HostileTabSwitch(benchmark::State& state, App& app, bench::Hostile kind) {
  if (!app.ok()) {
    state.SkipWithError("the app did not start with the document");
    return;
  }
  WholeApp whole(app);
  app.write(bench::hostileDocument(kind, 0, app.daemonPid()));
  app.poll();
  double slowest = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    const AppTab tab = vk::kAllTabs[next++ % vk::kAllTabs.size()];
    const auto start = std::chrono::steady_clock::now();
    app.model().setTab(tab);
    settle();
    slowest = std::max(slowest, elapsedMs(start));
  }
  state.counters["slowest_ms"] = slowest;
  backToSmall(app);
  app.load(Change::same, 0);
}

}  // namespace

// `--write-documents DIR`: the documents these benchmarks read, as files for the real app
// (contributing-<n>.json, <hostile>-<n>.json for reads 0 and 1); nothing is measured.
int writeDocuments(const std::string& dir) {
  for (int read = 0; read < 2; ++read) {
    const std::string n = std::to_string(read);
    vk::apptest::writeText(dir + "/contributing-" + n + ".json",
                           bench::contributingNodeDocument(read, /*newRounds=*/false));
    for (bench::Hostile kind : bench::kAllHostile) {
      vk::apptest::writeText(
          dir + "/" + bench::kHostileNames[static_cast<int>(kind)] + "-" + n + ".json",
          bench::hostileDocument(kind, read));
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write-documents") return writeDocuments(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The offscreen platform's notes on what it cannot do (raise, grab, size hints, a tray)
  // would bury the table.
  setenv("QT_LOGGING_RULES", "default.warning=false;qt.core.qobject.connect.warning=false", 0);
  QApplication qapp(argc, argv);
  App app;
  // Every iteration also loads the next document untimed, which costs more than most
  // refreshes: a fixed count keeps the run to a minute or so.
  constexpr int kReads = 300;

  for (Change change : {Change::same, Change::tick, Change::round}) {
    const std::string kind = kChangeNames[static_cast<int>(change)];
    for (AppTab tab : vk::kAllTabs) {
      benchmark::RegisterBenchmark(
          ("BM_Tab/" + std::string(vk::rawValue(tab)) + "/" + kind).c_str(),
          [&app, tab, change](benchmark::State& s) { BM_Tab(s, app, tab, change); })
          ->Iterations(kReads);
    }
    benchmark::RegisterBenchmark(("BM_Header/" + kind).c_str(), [&app,
                                                                 change](benchmark::State& s) {
      BM_Header(s, app, change);
    })->Iterations(kReads);
    for (bool open : {false, true}) {
      benchmark::RegisterBenchmark(
          ("BM_TrayMenu/" + std::string(open ? "open/" : "closed/") + kind).c_str(),
          [&app, open, change](benchmark::State& s) { BM_TrayMenu(s, app, open, change); })
          ->Iterations(kReads);
    }
    benchmark::RegisterBenchmark(("BM_WholeApp/" + kind).c_str(), [&app,
                                                                   change](benchmark::State& s) {
      BM_WholeApp(s, app, change);
    })->Iterations(kReads);
    for (bool open : {true, false}) {
      benchmark::RegisterBenchmark(
          ((open ? "BM_StatusRead/" : "BM_StatusReadClosed/") + kind).c_str(),
          [&app, change, open](benchmark::State& s) { BM_StatusRead(s, app, change, open); })
          ->Iterations(kReads);
    }
  }
  for (bool open : {false, true}) {
    benchmark::RegisterBenchmark(
        (std::string("BM_IdleMinute/") + (open ? "window-open" : "window-closed")).c_str(),
        [&app, open](benchmark::State& s) { BM_IdleMinute(s, app, open); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  // The hostile documents cost seconds a read before the views bound them: a few reads each.
  constexpr int kHostileReads = 6;
  for (bench::Hostile kind : bench::kAllHostile) {
    const std::string name = bench::kHostileNames[static_cast<int>(kind)];
    for (AppTab tab : vk::kAllTabs) {
      benchmark::RegisterBenchmark(
          ("BM_HostilePoll/" + name + "/" + std::string(vk::rawValue(tab))).c_str(),
          [&app, kind, tab](benchmark::State& s) { BM_HostilePoll(s, app, kind, tab); })
          ->Iterations(kHostileReads)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(
        ("BM_HostileTabSwitch/" + name).c_str(),
        [&app, kind](benchmark::State& s) { BM_HostileTabSwitch(s, app, kind); })
        ->Iterations(2 * static_cast<int>(vk::kAllTabs.size()))
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
