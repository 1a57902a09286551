#include "engine/schedule.hpp"

#include "fmt/format.h"

namespace kx::engine {

namespace detail {

void missing_system_resource(std::string_view system, std::string_view type) {
  kx::fatal(fmt::format("resource requested by system {} does not exist: {}", system, type));
}

namespace {

class AndCondition final : public SystemBase {
 public:
  AndCondition(std::unique_ptr<SystemBase> a, std::unique_ptr<SystemBase> b) : a_(std::move(a)), b_(std::move(b)) {}
  void initialize(World& w) override {
    a_->initialize(w);
    b_->initialize(w);
  }
  bool run(World& w) override {
    if (a_->run(w)) return b_->run(w);
    b_->skip(w);
    return false;
  }
  void skip(World& w) override {
    a_->skip(w);
    b_->skip(w);
  }
  std::string_view name() const override { return "and"; }

 private:
  std::unique_ptr<SystemBase> a_, b_;
};

class OrCondition final : public SystemBase {
 public:
  OrCondition(std::unique_ptr<SystemBase> a, std::unique_ptr<SystemBase> b) : a_(std::move(a)), b_(std::move(b)) {}
  void initialize(World& w) override {
    a_->initialize(w);
    b_->initialize(w);
  }
  bool run(World& w) override {
    if (!a_->run(w)) return b_->run(w);
    b_->skip(w);
    return true;
  }
  void skip(World& w) override {
    a_->skip(w);
    b_->skip(w);
  }
  std::string_view name() const override { return "or"; }

 private:
  std::unique_ptr<SystemBase> a_, b_;
};

class NotCondition final : public SystemBase {
 public:
  explicit NotCondition(std::unique_ptr<SystemBase> a) : a_(std::move(a)) {}
  void initialize(World& w) override { a_->initialize(w); }
  bool run(World& w) override { return !a_->run(w); }
  void skip(World& w) override { a_->skip(w); }
  std::string_view name() const override { return "not"; }

 private:
  std::unique_ptr<SystemBase> a_;
};

}  // namespace
}  // namespace detail

Condition operator&&(Condition a, Condition b) {
  return Condition(std::make_unique<detail::AndCondition>(std::move(a).take(), std::move(b).take()));
}
Condition operator||(Condition a, Condition b) {
  return Condition(std::make_unique<detail::OrCondition>(std::move(a).take(), std::move(b).take()));
}
Condition operator!(Condition a) { return Condition(std::make_unique<detail::NotCondition>(std::move(a).take())); }

std::shared_ptr<SystemSchedule::SetNode>& SystemSchedule::set_node(std::size_t set) {
  auto& node = sets_[set];
  if (!node) node = std::make_shared<SetNode>();
  return node;
}

void SystemSchedule::add(SystemConfig config, World& world) { flatten(config, {}, {}, world); }

void SystemSchedule::flatten(SystemConfig& config, std::vector<std::shared_ptr<ConditionNode>> conditions,
                             std::vector<std::shared_ptr<SetNode>> sets, World& world) {
  for (auto& c : config.conditions_) {
    c->initialize(world);
    conditions.push_back(std::make_shared<ConditionNode>(ConditionNode{std::move(c), 0, false}));
  }
  for (auto s : config.sets_) sets.push_back(set_node(s));
  if (config.system_) {
    config.system_->initialize(world);
    entries_.push_back(Entry{std::move(config.system_), conditions, sets});
  }
  for (auto& child : config.children_) flatten(child, conditions, sets, world);
}

void SystemSchedule::configure_set(std::size_t set, std::vector<std::unique_ptr<SystemBase>> conditions,
                                   World& world) {
  auto& node = set_node(set);
  for (auto& c : conditions) {
    c->initialize(world);
    node->conditions.push_back(std::make_shared<ConditionNode>(ConditionNode{std::move(c), 0, false}));
  }
}

bool SystemSchedule::evaluate(ConditionNode& node, World& world) {
  if (node.evaluated_run != run_count_) {
    node.evaluated_run = run_count_;
    node.value = node.condition->run(world);
  }
  return node.value;
}

void SystemSchedule::run(World& world) {
  ++run_count_;
  // Index loop: a system may not add systems, but stay robust if the vector
  // is touched by an exclusive system through the app.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    bool ok = true;
    for (auto& set : e.sets) {
      for (auto& c : set->conditions) ok = evaluate(*c, world) && ok;
    }
    for (auto& c : e.conditions) ok = evaluate(*c, world) && ok;
    if (ok) {
      e.system->run(world);
    } else {
      e.system->skip(world);
    }
  }
}

}  // namespace kx::engine
