#pragma once

// The step state machine of the update job. Each state's Handle does one step and names the
// state that follows it, so the order of the steps lives in the states themselves; the runner
// only checks that a state accepts its successor.

#include <memory>
#include <string>
#include <string_view>

namespace KestovaTidewell {

template <typename Job, typename Step>
class TStateMachine;

template <typename Job, typename Step>
class TReturnedState : public std::enable_shared_from_this<TReturnedState<Job, Step>> {
 public:
  using Pointer = std::shared_ptr<TReturnedState>;

  TReturnedState() : identity(std::make_shared<const int>(0)) {}
  TReturnedState(const TReturnedState&) = delete;
  TReturnedState& operator=(const TReturnedState&) = delete;
  virtual ~TReturnedState() = default;

  virtual const char* Name() const = 0;
  virtual bool CanTransitionTo(std::string_view name) const = 0;

 private:
  friend class TStateMachine<Job, Step>;
  virtual Pointer Handle(Job& job, Step& step) = 0;

 public:
  virtual void OnEnter(Job&) {}
  virtual void OnExit(Job&) {}

  // Two state objects are the same state exactly when they share this pointer.
  std::shared_ptr<const int> identity;
};

template <typename Job, typename Step>
class TStateMachine {
 public:
  using State = TReturnedState<Job, Step>;

  TStateMachine(Job& job, std::shared_ptr<State> initial)
      : job_(job), current_(std::move(initial)), currentName_(current_->Name()), busy_(false) {
    current_->OnEnter(job_);
  }
  TStateMachine(const TStateMachine&) = delete;
  TStateMachine& operator=(const TStateMachine&) = delete;
  ~TStateMachine() { current_->OnExit(job_); }

  const std::string& CurrentName() const { return currentName_; }

  // Runs the current state's step once; false when the run cannot go on.
  bool Advance() {
    Step step{true};
    if (busy_) return false;
    busy_ = true;
    std::shared_ptr<State> next = static_cast<State&>(*current_).Handle(job_, step);
    const bool allowed = next != nullptr && current_->CanTransitionTo(next->Name());
    if (allowed && next != current_) {
      const bool newState = next->identity != current_->identity;
      if (newState) current_->OnExit(job_);
      current_ = next;
      currentName_ = current_->Name();
      if (newState) current_->OnEnter(job_);
    }
    busy_ = false;
    next.reset();
    return allowed && step.ok;
  }

 private:
  Job& job_;
  std::shared_ptr<State> current_;
  std::string currentName_;
  bool busy_;
};

}  // namespace KestovaTidewell
