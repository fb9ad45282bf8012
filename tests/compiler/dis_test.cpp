// Listings of compiled images: routine and global names from the compiler's
// map, message names from the interface table, and a listing that assembles
// back into the same image.
#include <gtest/gtest.h>

#include "kten/compiler/ktcompiler.h"
#include "kten/iface/ktifacedis.h"
#include "kten/script/ktasm.h"
#include "kten/script/ktdis.h"

TEST(CompiledListing, NamesRoutinesGlobalsAndMessages) {
  ktc::CompiledImage compiled = ktc::CompileSource(R"(
    Sprite logo;
    string caption = "Hello";
    void onClick(Sprite s) { s.setLeft(0); }
    void main() {
      logo = system.newSprite();
      logo.setBounds(1, 2, 3, 4);
      logo.setOnClick(onClick);
      Timer t = new Timer;
      t.start();
      delete t;
      system.showNote(caption + "!");
    }
  )");
  std::vector<uint8_t> bytes = compiled.ImageBytes();
  ktimage::Image image = ktimage::ParseImage(bytes, "course.ktbc");
  ktdis::SymbolMap symbols = ktdis::SymbolMap::FromText(compiled.MapText(), "course.map");
  ktiface::MessageNames messages;
  messages.AddMapText(compiled.MapText());
  ktdis::Options options;
  options.annotators = {&symbols, &messages};
  std::string listing = ktdis::ListImage(image, options);

  for (const char* expected : {"onClick:", "main:", "main$:", "stop$:", "none$:", "loadcon logo",
                               "; System.newSprite", "; Sprite.setBounds", "; Sprite.setOnClick", "; new Timer",
                               "; new String", "; String.assignLiteral", "; System.showNote", "; destroy System",
                               "; destroy Timer", "; Timer.start", "; Sprite.setLeft", "; String.assign\n",
                               "; destroy\n"})
    EXPECT_NE(listing.find(expected), std::string::npos) << expected << "\n" << listing;
  // The listing assembles into the very same image.
  ktasm::Output again = ktasm::Assemble(listing, "listing.kasm");
  EXPECT_EQ(again.image.Bytes(), bytes);
}
