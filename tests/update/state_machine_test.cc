/*
 * Tests the state machine template with small recording states, then the transition rules and
 * starting values of the update states and their job. A step runs the current state's Handle,
 * which returns a successor, and the current state must accept that successor's name before the
 * machine moves. Trace is the context the recording states share: a test queues successors and
 * sets flags in it, then compares the ordered calls. A trace has to outlive its machine, because
 * destroying the machine still calls OnExit.
 */
#include "update/state_machine.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "update/job.h"
#include "update/steps.h"

namespace KestovaLauncher {
namespace {

using KestovaTidewell::TReturnedState;
using KestovaTidewell::TStateMachine;

// The step result that a state can mark as failed; Advance then returns false even if the move
// takes place.
struct TestStep {
  bool ok = true;
};

// What the states did, in order, and what the next Handle is to do.
struct Trace {
  std::vector<std::string> calls;
  // Taken from the front, one per Handle. A queued null is handed out as an empty successor, which
  // is not the same as an empty queue.
  std::vector<std::shared_ptr<TReturnedState<Trace, TestStep>>> successors;
  TStateMachine<Trace, TestStep>* machine = nullptr;
  bool failStep = false;
  bool reenter = false;
  // Starts as true so that a false seen afterwards must have come from the nested Advance.
  bool reenterResult = true;
};

using State = TReturnedState<Trace, TestStep>;
using Machine = TStateMachine<Trace, TestStep>;

// A state that accepts the names it is given, hands out the successor queued in the trace
// (itself when none is queued) and records every call.
class Recorder : public State {
 public:
  Recorder(const char* name, std::vector<std::string> accepts) : name_(name), accepts_(std::move(accepts)) {}
  ~Recorder() override { ++destroyed; }

  const char* Name() const override { return name_; }
  bool CanTransitionTo(std::string_view name) const override {
    for (const std::string& accepted : accepts_)
      if (accepted == name) return true;
    return false;
  }
  void OnEnter(Trace& trace) override { trace.calls.push_back(std::string("enter ") + name_); }
  void OnExit(Trace& trace) override { trace.calls.push_back(std::string("exit ") + name_); }

  // Counts across all tests in the process, so a test compares it with a value taken beforehand.
  static inline int destroyed = 0;

 private:
  // The call is recorded before the nested Advance, so a nested step that ran would show up as a
  // further entry.
  Pointer Handle(Trace& trace, TestStep& step) override {
    trace.calls.push_back(std::string("handle ") + name_);
    if (trace.reenter) trace.reenterResult = trace.machine->Advance();
    if (trace.failStep) step.ok = false;
    if (trace.successors.empty()) return shared_from_this();
    Pointer next = trace.successors.front();
    trace.successors.erase(trace.successors.begin());
    return next;
  }

  const char* name_;
  std::vector<std::string> accepts_;
};

// A state that refuses every successor and counts the names it was asked about.
class Refuser : public Recorder {
 public:
  using Recorder::Recorder;
  bool CanTransitionTo(std::string_view) const override {
    ++asked;
    return false;
  }
  mutable int asked = 0;
};

class Thrower : public Recorder {
 public:
  using Recorder::Recorder;

 private:
  // Throws without recording, so the trace of this state shows no "handle" entry.
  Pointer Handle(Trace&, TestStep&) override { throw std::runtime_error("step failed"); }
};

std::shared_ptr<Recorder> Make(const char* name, std::vector<std::string> accepts) {
  return std::make_shared<Recorder>(name, std::move(accepts));
}

TEST(StateMachine, BuildingEntersTheInitialStateAndDestroyingLeavesItOnce) {
  Trace trace;
  {
    Machine machine(trace, Make("first", {"second"}));
    EXPECT_EQ(machine.CurrentName(), "first");
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"enter first"}));
    // A state that accepts nothing can still be entered, since it is the state being left that is
    // asked.
    trace.successors.push_back(Make("second", {}));
    EXPECT_TRUE(machine.Advance());
    EXPECT_EQ(machine.CurrentName(), "second");
  }
  EXPECT_EQ(trace.calls,
            (std::vector<std::string>{"enter first", "handle first", "exit first", "enter second", "exit second"}));
}

TEST(StateMachine, AStateThatReturnsItselfStaysOnlyWhenItAcceptsItsOwnName) {
  Trace trace;
  Machine accepting(trace, Make("loop", {"loop"}));
  // Drops the "enter" entry made by the constructor, so only the calls of the steps are compared.
  trace.calls.clear();
  EXPECT_TRUE(accepting.Advance());
  EXPECT_TRUE(accepting.Advance());
  EXPECT_EQ(accepting.CurrentName(), "loop");
  // Staying put neither leaves nor enters the state, so two steps give two "handle" entries and
  // nothing else.
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"handle loop", "handle loop"}));

  Trace other;
  // With nothing queued the state returns itself, and "stuck" is not among the names it accepts.
  Machine refusing(other, Make("stuck", {"else"}));
  other.calls.clear();
  EXPECT_FALSE(refusing.Advance());
  EXPECT_EQ(refusing.CurrentName(), "stuck");
  EXPECT_EQ(other.calls, (std::vector<std::string>{"handle stuck"}));
}

TEST(StateMachine, AnEmptySuccessorIsNotJudgedAndChangesNothing) {
  Trace trace;
  const auto refuser = std::make_shared<Refuser>("start", std::vector<std::string>{});
  Machine machine(trace, refuser);
  trace.successors.push_back(nullptr);
  trace.calls.clear();
  EXPECT_FALSE(machine.Advance());
  // Zero questions show that the empty successor was turned down before CanTransitionTo was
  // reached.
  EXPECT_EQ(refuser->asked, 0);
  EXPECT_EQ(machine.CurrentName(), "start");
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"handle start"}));
  // Still the same state: it is asked about the next successor.
  trace.successors.push_back(Make("next", {}));
  EXPECT_FALSE(machine.Advance());
  EXPECT_EQ(refuser->asked, 1);
}

TEST(StateMachine, ARefusedSuccessorIsReleasedAndTheRunnerStaysPut) {
  Trace trace;
  Machine machine(trace, Make("start", {"allowed"}));
  // Read once the machine holds its state, so the single destruction expected below is that of
  // "refused".
  const int destroyedBefore = Recorder::destroyed;
  trace.successors.push_back(Make("refused", {}));
  trace.calls.clear();
  EXPECT_FALSE(machine.Advance());
  EXPECT_EQ(Recorder::destroyed, destroyedBefore + 1);
  EXPECT_EQ(machine.CurrentName(), "start");
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"handle start"}));
}

TEST(StateMachine, AFailedStepStillMovesToItsAllowedSuccessor) {
  Trace trace;
  Machine machine(trace, Make("start", {"next"}));
  trace.failStep = true;
  trace.successors.push_back(Make("next", {}));
  trace.calls.clear();
  EXPECT_FALSE(machine.Advance());
  EXPECT_EQ(machine.CurrentName(), "next");
  // The failed flag changes only the return value: the exit and the entry happen as in a
  // successful step.
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"handle start", "exit start", "enter next"}));
  // The flag is fresh for every step.
  trace.failStep = false;
  trace.successors.push_back(Make("next", {}));
  EXPECT_FALSE(machine.Advance());  // "next" accepts nothing, itself included
}

TEST(StateMachine, ASuccessorWithTheSameIdentityIsEnteredSilentlyUnderItsOwnName) {
  Trace trace;
  const auto first = Make("first", {"twin"});
  Machine machine(trace, first);
  const auto twin = Make("twin", {});
  // Both states now hold the same identity pointer, which the machine takes as no change of state:
  // the name switches to "twin" without "exit first" or "enter twin".
  twin->identity = first->identity;
  trace.successors.push_back(twin);
  trace.calls.clear();
  EXPECT_TRUE(machine.Advance());
  EXPECT_EQ(machine.CurrentName(), "twin");
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"handle first"}));
}

TEST(StateMachine, AdvancingFromInsideAStepReturnsFalseAndCallsNothing) {
  Trace trace;
  Machine machine(trace, Make("outer", {"outer"}));
  trace.machine = &machine;
  trace.reenter = true;
  trace.calls.clear();
  EXPECT_TRUE(machine.Advance());
  EXPECT_FALSE(trace.reenterResult);
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"handle outer"}));
  // The flag is cleared again once the outer step is done.
  trace.reenter = false;
  EXPECT_TRUE(machine.Advance());
}

TEST(StateMachine, AFailureLeavesTheRunnerBusyAndItsStateToBeLeftOnDestruction) {
  Trace trace;
  {
    Machine machine(trace, std::make_shared<Thrower>("failing", std::vector<std::string>{"failing"}));
    EXPECT_THROW(machine.Advance(), std::runtime_error);
    // The exception left the machine marked as busy, so this call returns false without running
    // Handle, which would throw again.
    EXPECT_FALSE(machine.Advance());
    EXPECT_EQ(machine.CurrentName(), "failing");
  }
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"enter failing", "exit failing"}));
}

TEST(UpdateStates, NamesAndTheirTransitionRules) {
  const auto complete = std::make_shared<Complete>();
  const auto check = std::make_shared<CheckRelease>();
  const auto game = std::make_shared<UpdateGame>();
  const auto launcher = std::make_shared<UpdateLauncher>();
  EXPECT_STREQ(complete->Name(), "complete");
  EXPECT_STREQ(check->Name(), "check_release");
  EXPECT_STREQ(game->Name(), "update_game");
  EXPECT_STREQ(launcher->Name(), "update_launcher");

  // completeOnly is the answer expected of complete, update_game and update_launcher; checkRelease
  // is that of check_release alone. The near misses in case, length and trailing space show that
  // names must match exactly. The explicit length 9 keeps the zero byte in the name, which a
  // comparison of C strings would overlook.
  const struct {
    std::string_view name;
    bool completeOnly;
    bool checkRelease;
  } cases[] = {
      {"complete", true, false},
      {"Complete", false, false},
      {"complete ", false, false},
      {"completed", false, false},
      {"complet", false, false},
      {std::string_view("complete\0", 9), false, false},
      {"", false, false},
      {"update_game", false, true},
      {"update_launcher", false, true},
      {"Update_game", false, false},
      {"UPDATE_LAUNCHER", false, false},
      {"update_game ", false, false},
      {"check_release", false, false},
  };
  for (const auto& row : cases) {
    // The element type is spelled out because the three pointers have different classes, from
    // which no common list type is deduced.
    for (const UpdateState* state : std::initializer_list<const UpdateState*>{complete.get(), game.get(), launcher.get()})
      EXPECT_EQ(state->CanTransitionTo(row.name), row.completeOnly) << state->Name() << " to '" << row.name << "'";
    EXPECT_EQ(check->CanTransitionTo(row.name), row.checkRelease) << "check_release to '" << row.name << "'";
  }
}

TEST(UpdateStates, EveryStateObjectIsItsOwnState) {
  const auto a = std::make_shared<Complete>();
  const auto b = std::make_shared<Complete>();
  // Compares the addresses, not the values behind them, so two objects of the same class count as
  // different states.
  EXPECT_NE(a->identity, b->identity);
  EXPECT_EQ(*a->identity, 0);
}

TEST(UpdateStates, CompleteStaysComplete) {
  const ProgressCallback progress = [](Progress) { FAIL() << "Complete reports nothing"; };
  Job job("exe", {}, progress);
  UpdateStateMachine machine(job, std::make_shared<Complete>());
  // The state accepts its own name, so a further step after completion counts as success.
  EXPECT_TRUE(machine.Advance());
  EXPECT_EQ(machine.CurrentName(), "complete");
}

TEST(UpdateStates, ANewJobStartsEmpty) {
  const ProgressCallback progress = [](Progress) {};
  std::stop_source stop;
  const Job job("launcher dir", stop.get_token(), progress);
  EXPECT_EQ(job.exeDir, std::filesystem::path("launcher dir"));
  EXPECT_TRUE(job.stop.stop_possible());
  // The job refers to the caller's callback and keeps no copy, so the callback must outlive the
  // job.
  EXPECT_EQ(&job.progress, &progress);
  EXPECT_TRUE(job.gameExecutable.empty());
  EXPECT_TRUE(job.stagedLauncher.empty());
  EXPECT_EQ(job.launcherVersion, 0u);
  EXPECT_EQ(job.error, "");
  EXPECT_EQ(job.transfer, nullptr);
  EXPECT_EQ(job.manifestText, "");
  for (const Release* release : {&job.offered, &job.installed}) {
    EXPECT_EQ(release->revision, 0u);
    EXPECT_EQ(release->launcherVersion, 0u);
    EXPECT_EQ(release->commit, "");
    EXPECT_EQ(release->launcher.bytes, 0u);
    EXPECT_TRUE(release->files.empty());
  }
}

}  // namespace
}  // namespace KestovaLauncher
