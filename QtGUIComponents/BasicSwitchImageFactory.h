#pragma once
// Builds the per-state button images of switches. Its painters come with the artwork.
class cBasicSwitchImageFactory {
 public:
  cBasicSwitchImageFactory();
  ~cBasicSwitchImageFactory();
};

extern cBasicSwitchImageFactory* gBasicSwitchImageFactory;
