#pragma once
// The process-wide image cache shared by all plug-in instances: a tree of
// named groups (one per effect type, "Catalog", "Common") holding decoded
// images. Users acquire a group while they live and release it when they go;
// a group whose count falls to zero is freed with its images.
//
// One lock guards the whole tree, and every operation takes a group path, so
// no caller ever holds a group that another thread's release deletes. Images
// are handed out as juce::Image values (shared pixel data): an image that is
// replaced or freed in the cache still draws for whoever holds it.

#include <memory>
#include <mutex>
#include <vector>

#include <juce_graphics/juce_graphics.h>

class FlyWeightNodeBase {
 public:
  explicit FlyWeightNodeBase(const juce::String& nodeName) : name(nodeName) {}
  virtual ~FlyWeightNodeBase() = default;
  juce::String name;
};

// A group.
class FlyWeightNode : public FlyWeightNodeBase {
 public:
  FlyWeightNode(const juce::String& nodeName, FlyWeightNode* parentNode) : FlyWeightNodeBase(nodeName), parent(parentNode) {}
  ~FlyWeightNode() override;
  int refCount = 0;
  std::vector<std::unique_ptr<FlyWeightNodeBase>> children;
  FlyWeightNode* parent;
};

// An image leaf.
class FlyWeightObj : public FlyWeightNodeBase {
 public:
  FlyWeightObj(const juce::String& nodeName, const juce::Image& nodeImage) : FlyWeightNodeBase(nodeName), image(nodeImage) {}
  juce::Image image;
};

class FlyWeight {
 public:
  static constexpr const char* rootName = "QOVPluginRoot";

  FlyWeight();
  virtual ~FlyWeight();

  // Makes sure the groups of the path exist ("/" separates group levels; an
  // empty component is a group of its own).
  void find(const juce::String& path);
  // Adds a reference to the group; returns the new count.
  int acquire(const juce::String& path);
  // Drops a reference; at zero the group and everything below it are freed.
  // True when the group was freed.
  bool release(const juce::String& path);

  // The image stored under the name in the group; a null image when none.
  juce::Image getImage(const juce::String& path, const juce::String& name);
  // Stores the image under the name, replacing an image of that name.
  void putImage(const juce::String& path, const juce::String& name, const juce::Image& image);

 private:
  FlyWeightNode* findLocked(const juce::String& path);

  std::mutex lock_;
  std::unique_ptr<FlyWeightNode> root_;
};
