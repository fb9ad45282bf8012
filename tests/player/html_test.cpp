// A whole course run headless: a click on a link of an HTML view runs the
// course's link handler with the link's target; the view stays on its page.
#include <gtest/gtest.h>

#include "kten/compiler/ktcompiler.h"
#include "player/course_fixture.h"

TEST(KtenHtml, ALinkClickRunsTheCoursesLinkHandler) {
  Course course;
  const char source[] = R"(
    HtmlViewer page;
    void onLink(HtmlViewer v, string target) {
      system.inform("link " + target + " on " + v.getDocumentName());
    }
    void lesson(int event) {
      if (event == 0) {
        page = system.newHtmlViewer();
        page.setBounds(20, 10, 400, 300);
        page.loadDocument("start.htm");
        page.setOnLinkClick(onLink);
      }
    }
    void main() { system.transitionTo(lesson); }
  )";
  std::vector<uint8_t> image = ktc::CompileSource(source, "html.kts").ImageBytes();
  course.AddContent("bytecode.bin", std::string(image.begin(), image.end()));
  course.AddContent("start.htm",
                    "<html><body><p style=\"font-size:40px\"><a href=\"Next Page.htm\">LINKLINKLINK</a></p>"
                    "</body></html>");
  course.AddContent("Next Page.htm", "<p>the next page</p>");
  // The link sits at the top left of the view, which lies at (20, 10); a click
  // twice on it (far enough apart not to make a double click) runs the handler
  // twice: the view did not follow the link.
  Course::Write(course.File("run.events"),
                "wait 1000\n"
                "click 60 45\n"
                "wait 1000\n"
                "click 60 45\n"
                "wait 300\n"
                "quit\n");
  KtenRun run = course.Run(
      {"--auto-dialogs", "--events", course.File("run.events"), "--quit-after", "15000", course.Path()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  int informs = 0;
  for (const std::string& line : run.dialogs)
    if (line.find("link Next Page.htm on start.htm") != std::string::npos) ++informs;
  EXPECT_EQ(informs, 2) << (run.dialogs.empty() ? "no dialogs" : run.dialogs.back());
}
