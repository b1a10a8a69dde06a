/*
 * Implements the shared image cache as a tree of group nodes and image leaves under one mutex.
 * Every public call locks, then resolves its path through findLocked, which creates any missing
 * group on the way, so each operation lands on an existing group. acquire and release change a
 * group's count, and release erases the group from its parent's children at zero, which destroys
 * its whole subtree. Image leaves sit beside child groups in the same children vector and are told
 * apart by dynamic_cast.
 */
#include "plugin/core/foundation/FlyWeight.h"

#include "plugin/core/foundation/YStrings.h"

// Popping from the back destroys members in reverse order of insertion; each popped group runs
// this destructor on its own children first.
FlyWeightNode::~FlyWeightNode() {
  while (!children.empty()) children.pop_back();  // last to first
}

FlyWeight::FlyWeight() : root_(std::make_unique<FlyWeightNode>(rootName, nullptr)) {}
FlyWeight::~FlyWeight() = default;

// Matches only group children by exact name, taking the first match; an image leaf of the same
// name is skipped, so a new group is created beside it. The caller must hold lock_.
FlyWeightNode* FlyWeight::findLocked(const juce::String& path) {
  FlyWeightNode* group = root_.get();
  for (const auto& component : splitString('/', path)) {
    FlyWeightNode* next = nullptr;
    for (auto& child : group->children) {
      auto* childGroup = dynamic_cast<FlyWeightNode*>(child.get());
      if (childGroup != nullptr && childGroup->name == component) {
        next = childGroup;
        break;
      }
    }
    if (next == nullptr) {
      // A new group starts with count 0 and points back to the group it was created in.
      group->children.push_back(std::make_unique<FlyWeightNode>(component, group));
      next = static_cast<FlyWeightNode*>(group->children.back().get());
    }
    group = next;
  }
  return group;
}

void FlyWeight::find(const juce::String& path) {
  std::lock_guard<std::mutex> guard(lock_);
  findLocked(path);
}

int FlyWeight::acquire(const juce::String& path) {
  std::lock_guard<std::mutex> guard(lock_);
  // The group is created if needed, so the first acquire of a new path returns 1.
  return ++findLocked(path)->refCount;
}

bool FlyWeight::release(const juce::String& path) {
  std::lock_guard<std::mutex> guard(lock_);
  auto* group = findLocked(path);
  // A group that was never acquired starts at 0, so releasing it drops to -1 and it is freed at
  // once.
  if (--group->refCount > 0) return false;
  auto& siblings = group->parent->children;
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (it->get() == group) {
      siblings.erase(it);
      break;
    }
  }
  return true;
}

juce::Image FlyWeight::getImage(const juce::String& path, const juce::String& name) {
  std::lock_guard<std::mutex> guard(lock_);
  // The lookup creates the group if it is missing, so asking for an unknown path leaves an empty
  // group with count 0 in the tree.
  for (auto& child : findLocked(path)->children)
    if (auto* leaf = dynamic_cast<FlyWeightObj*>(child.get()); leaf != nullptr && leaf->name == name) return leaf->image;
  return {};
}

void FlyWeight::putImage(const juce::String& path, const juce::String& name, const juce::Image& image) {
  std::lock_guard<std::mutex> guard(lock_);
  auto& children = findLocked(path)->children;
  for (auto it = children.begin(); it != children.end(); ++it) {
    // Only an image leaf of that name is removed; a group of the same name stays, and the new leaf
    // goes at the end.
    if (dynamic_cast<FlyWeightObj*>(it->get()) != nullptr && (*it)->name == name) {
      children.erase(it);
      break;
    }
  }
  children.push_back(std::make_unique<FlyWeightObj>(name, image));
}
