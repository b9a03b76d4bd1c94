// Draws the librarian's small images at build time: the header's logo (our
// About-box logo fitted into 400 x 96), the inspector's lock (44 x 44), the
// inspector button (30 x 24) and the search box's clear (28 x 28) and
// magnifier (25 x 25) buttons. The images are drawn at twice the size they
// are shown at, for high-density displays.
//
// Usage: lf_draw_librarian_images <output folder> <logo.png>
#include <juce_graphics/juce_graphics.h>

#include <cstdio>

namespace {

const juce::Colour kIconColour(0xffb3b3b3);   // the look-and-feel's text colour
const juce::Colour kMutedColour(0xff888888);  // its outline colour
const juce::Colour kCutOutColour(0xff1c1c1c); // its text-edit background

// Images are ARGB and cleared to transparent, so everything outside the drawn shapes stays
// see-through. A software image lets drawing work without any display.
juce::Image NewImage(int width, int height) {
  return juce::Image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

// JUCE's FileOutputStream appends to an existing file, so the old PNG is deleted first; otherwise
// the new image would land after the old bytes.
bool Write(const juce::Image& image, const juce::File& file) {
  file.deleteFile();
  juce::FileOutputStream out(file);
  juce::PNGImageFormat png;
  if (!out.openedOk() || !png.writeImageToStream(image, out)) {
    std::fprintf(stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
    return false;
  }
  return true;
}

// The logo is loaded before anything is drawn; an unreadable file returns a null image, which main
// reports. centred scales the logo to fit inside 400 x 96 while keeping its proportions. An 800 x
// 400 logo, for example, becomes 192 x 96 and sits at x 104.
juce::Image DrawHeaderLogo(const juce::File& logoFile) {
  auto image = NewImage(400, 96);
  const juce::Image logo = juce::ImageFileFormat::loadFrom(logoFile);
  if (!logo.isValid())
    return {};
  juce::Graphics g(image);
  g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
  g.drawImage(logo, juce::Rectangle<float>(0.0f, 0.0f, 400.0f, 96.0f), juce::RectanglePlacement::centred);
  return image;
}

// JUCE arc angles run clockwise from twelve o'clock, so the arc from -halfPi to halfPi goes over
// the top from (13, 15) to (31, 15). The shackle's legs end at y 22 with butt caps, inside the
// body drawn from y 20, so their ends are hidden.
juce::Image DrawLock() {
  auto image = NewImage(44, 44);
  juce::Graphics g(image);
  juce::Path shackle;
  shackle.startNewSubPath(13.0f, 22.0f);
  shackle.lineTo(13.0f, 15.0f);
  shackle.addCentredArc(22.0f, 15.0f, 9.0f, 9.0f, 0.0f, -juce::MathConstants<float>::halfPi,
                        juce::MathConstants<float>::halfPi);
  shackle.lineTo(31.0f, 22.0f);
  g.setColour(kIconColour);
  g.strokePath(shackle, juce::PathStrokeType(4.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
  g.fillRoundedRectangle(6.0f, 20.0f, 32.0f, 22.0f, 4.0f);
  juce::Path keyhole;
  // The circle (18.8 + 6.4 / 2) and the slot (20.5 + 3 / 2) are both centred on x 22, the image's
  // middle. Filling them in the cut-out colour makes them read as a hole.
  keyhole.addEllipse(18.8f, 25.0f, 6.4f, 6.4f);
  keyhole.addRectangle(20.5f, 29.0f, 3.0f, 8.0f);
  g.setColour(kCutOutColour);
  g.fillPath(keyhole);
  return image;
}

// A window with a panel at its right: the inspector.
juce::Image DrawInspectorButton() {
  auto image = NewImage(30, 24);
  juce::Graphics g(image);
  g.setColour(kIconColour);
  // The outline is inset by 1 so its 2-pixel stroke stays inside the 30 x 24 image. The filled
  // strip from x 18 to 29 is the panel.
  g.drawRoundedRectangle(1.0f, 1.0f, 28.0f, 22.0f, 3.0f, 2.0f);
  g.fillRect(18.0f, 1.0f, 11.0f, 22.0f);
  return image;
}

juce::Image DrawClear() {
  auto image = NewImage(28, 28);
  juce::Graphics g(image);
  g.setColour(kMutedColour);
  // The disc spans 5 to 23, centred on 14. The cross's ends at 10.5 and 17.5 are symmetric about
  // 14, so the cross sits in the middle of the disc.
  g.fillEllipse(5.0f, 5.0f, 18.0f, 18.0f);
  juce::Path cross;
  cross.startNewSubPath(10.5f, 10.5f);
  cross.lineTo(17.5f, 17.5f);
  cross.startNewSubPath(17.5f, 10.5f);
  cross.lineTo(10.5f, 17.5f);
  g.setColour(kCutOutColour);
  g.strokePath(cross, juce::PathStrokeType(2.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
  return image;
}

juce::Image DrawMagnifier() {
  auto image = NewImage(25, 25);
  juce::Graphics g(image);
  g.setColour(kMutedColour);
  g.drawEllipse(4.0f, 4.0f, 12.0f, 12.0f, 2.2f);
  juce::Path handle;
  // The handle starts near the lens's lower-right rim (centre 10, radius 6) and runs diagonally
  // outward; rounded caps soften its far end.
  handle.startNewSubPath(14.6f, 14.6f);
  handle.lineTo(20.5f, 20.5f);
  g.strokePath(handle, juce::PathStrokeType(2.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
  return image;
}

} // namespace

// Usage errors exit with 2, all other failures with 1. Both arguments are resolved against the
// current folder.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <output folder> <logo.png>\n", argv[0]);
    return 2;
  }
  const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
  // createDirectory also succeeds when the folder already exists.
  if (!folder.createDirectory()) {
    std::fprintf(stderr, "cannot make %s\n", argv[1]);
    return 1;
  }
  const juce::Image logo =
      DrawHeaderLogo(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[2])));
  if (!logo.isValid()) {
    std::fprintf(stderr, "cannot read the logo %s\n", argv[2]);
    return 1;
  }
  // && stops at the first failed write, so later images are not written and only that failure is
  // reported.
  const bool ok = Write(logo, folder.getChildFile("header_logo.png")) &&
                  Write(DrawLock(), folder.getChildFile("inspector_lock.png")) &&
                  Write(DrawInspectorButton(), folder.getChildFile("inspector_button.png")) &&
                  Write(DrawClear(), folder.getChildFile("search_clear.png")) &&
                  Write(DrawMagnifier(), folder.getChildFile("search_magnifier.png"));
  return ok ? 0 : 1;
}
