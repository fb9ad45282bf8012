// The kten demo course: a short fruit lesson that shows what the player does.
//
//   sign-in   the learner picks their name from the list of learners or types
//             a new one; each learner's progress lives in their own file
//   menu      picture buttons to the three parts, ticks for finished parts,
//             switching learners and the exit (scene 0)
//   reading   an HTML page whose links load the next page or end the part
//   sorting   fruit dragged into baskets: move limits, tag checks
//   words     name the fruit in an edit field; F1 gives a hint
//
// Esc goes back to the menu from every part and leaves the course from the
// menu and the sign-in. Scene changes between parts fade.

const int W = 640;
const int H = 480;
const int WHITE = 0xFFFFFF;
const int DARK = 0x202020;
const int VK_ESCAPE = 27;
const int VK_SPACE = 32;
const int VK_F1 = 112;
const int LEFT = 0;
const int CENTRE = 1;
const int RIGHT = 2;

// Learner data items.
const string DONE_READING = "demo.done.reading";
const string DONE_SORTING = "demo.done.sorting";
const string DONE_WORDS = "demo.done.words";
const string VISITS = "demo.visits";
const string LAST_PART = "demo.lastPart";

string learner;   // the signed-in learner, empty before sign-in
string scene;     // name of the scene on the stage, for the key handler

// Objects of the scene on the stage. The player destroys them when the scene
// is left; the script only builds new ones.
UserListComboBox learnerList;
Picture signInButton, readButton, sortButton, wordsButton, switchButton, exitButton, menuButton;
HtmlViewer reader;
Sprite status;
Sprite redBasket, yellowBasket;
int redCount, yellowCount;
StringList words;
int wordIndex;
Sprite wordPicture, wordCounter;
Edit wordField;

// ---------------------------------------------------------------- helpers

// A text on the stage: a sprite without a picture whose text is drawn in its
// bounds with the given size, colour and horizontal alignment.
Sprite label(string text, int left, int top, int width, int height, int size, int colour, int align) {
  Sprite s = system.newSprite();
  s.setBounds(left, top, width, height);
  s.setText(text);
  Text t = s.getTextObject();
  t.setAlignX(align);
  t.setAlignY(CENTRE);
  Font f = t.getFont();
  f.setName("Arial");
  f.setSize(size);
  f.setColor(colour);
  return s;
}

// The scene's title in the header band: white, bold, with a dark shadow.
Sprite title(string text) {
  Sprite s = label(text, 0, 6, W, 52, 24, WHITE, CENTRE);
  Text t = s.getTextObject();
  t.setShadowColor(DARK);
  t.setShadowX(2);
  t.setShadowY(2);
  t.getFont().setStyle(1);
  return s;
}

// What every scene does first: its name for the key handler, its background
// and title, and the key handler (a scene change clears it).
void beginScene(string name, string background, string heading) {
  scene = name;
  system.loadBackgroundImage(background);
  title(heading);
  system.setKeyHandler(onKey);
}

Picture button(string picture, int left, int top) {
  Picture p = system.newPicture();
  p.loadPicture(picture);
  p.setLeft(left);
  p.setTop(top);
  return p;
}

// The "Menu" button at the bottom right of every part.
void addMenuButton() {
  menuButton = button("pics\\btn_menu.img", W - 140, H - 52);
  menuButton.setOnMouseUp(onMenuButton);
}

void goTo(routine next) {
  system.setFadeNext(true);
  system.transitionTo(next);
}

void setStatus(string text) {
  status.setText(text);
}

bool hasTag(Sprite s, string tag) {
  return system.pos("|" + s.getTags() + "|", "|" + tag + "|") >= 0;
}

int finishedParts() {
  int n = 0;
  if (system.getUserBool(DONE_READING, false)) n++;
  if (system.getUserBool(DONE_SORTING, false)) n++;
  if (system.getUserBool(DONE_WORDS, false)) n++;
  return n;
}

// ---------------------------------------------------------------- keys

void onKey(int zero, int key, int shift) {
  if (key == VK_ESCAPE) {
    if (scene == "menu" || scene == "signIn") {
      system.transitionTo(null);
    } else {
      goTo(menu);
    }
  } else if (key == VK_SPACE && scene == "sorting") {
    system.shuffleSprites("loose");
    setStatus("Shuffled. Drag each fruit into the basket of its colour.");
  } else if (key == VK_F1 && scene == "words") {
    string answer = system.getField(system.getField(words.getString(wordIndex), ";", 1), "|", 0);
    setStatus("Hint: it starts with \"" + system.copy(answer, 0, 2) + "\".");
  }
}

// ---------------------------------------------------------------- sign-in

void signIn(string name) {
  if (name == "") {
    system.inform("Please type your name or pick it from the list.");
    learnerList.focusCombo();
    return;
  }
  if (!system.userExists(name) && !system.canCreateUserFile(name)) {
    system.inform("\"" + name + "\" cannot be used as a learner's name. Please use letters, digits and blanks only.");
    learnerList.focusCombo();
    return;
  }
  // The learner who is signed in already goes on: opening their file a
  // second time would find it locked by this very program.
  bool same = learner != "" && system.normalize(name) == system.normalize(learner);
  if (!same && !system.setUser(name)) {
    system.inform("The learner \"" + name + "\" is already at work in another window.");
    learnerList.focusCombo();
    return;
  }
  if (!same) learner = name;
  int visits = system.strToInt(system.getUserString(VISITS, "0")) + 1;
  system.setUserString(VISITS, string(visits));
  goTo(menu);
}

void onLearnerEnter(UserListComboBox combo) {
  signIn(combo.getUserName());
}

void onSignInButton(Picture p, int button, int shift, int x, int y) {
  signIn(learnerList.getUserName());
}

void signInScene(int event) {
  if (event == 0) {
    beginScene("signIn", "pics\\signin.img", "Fruit: a kten demo lesson");
    label("Who is learning today?", 120, 130, 400, 40, 20, WHITE, CENTRE);
    label("Pick your name from the list, or type a new name, and press Enter.",
          60, 170, 520, 28, 12, 0xF0E0C8, CENTRE);
    learnerList = system.newUserListComboBox();
    learnerList.setComboLeft(220);
    learnerList.setComboTop(220);
    learnerList.setComboWidth(200);
    learnerList.fillUserList();
    learnerList.setComboText(learner);
    learnerList.setComboEnterHandler(onLearnerEnter);
    signInButton = button("pics\\btn_signin.img", 260, 270);
    signInButton.setOnMouseUp(onSignInButton);
    Sprite footer = label("Your progress is kept in a file of your own.", 20, H - 40, W - 40, 28, 11,
                          0xC8C8C8, RIGHT);
    footer.getTextObject().getFont().setStyle(2);
  } else if (event == 1) {
    learnerList.focusCombo();
  }
}

// ---------------------------------------------------------------- menu

void onMenuChoice(Picture p, int button, int shift, int x, int y) {
  if (p == readButton) {
    goTo(reading);
  } else if (p == sortButton) {
    goTo(sorting);
  } else if (p == wordsButton) {
    goTo(wordsScene);
  } else if (p == switchButton) {
    goTo(signInScene);
  } else if (p == exitButton) {
    system.transitionTo(null);
  }
}

void onMenuButton(Picture p, int button, int shift, int x, int y) {
  goTo(menu);
}

Picture menuEntry(string picture, int top, string doneItem) {
  Picture p = button(picture, 60, top);
  p.setOnMouseUp(onMenuChoice);
  if (doneItem != "" && system.getUserBool(doneItem, false)) {
    Sprite tick = system.newSprite();
    tick.loadMaskedPicture("pics\\tick.img", "mtColor");
    tick.setLeft(272);
    tick.setTop(top + 6);
  }
  return p;
}

void menu(int event) {
  if (event == 0) {
    beginScene("menu", "pics\\menu.img", "Hello, " + learner + "!");
    readButton = menuEntry("pics\\btn_read.img", 100, DONE_READING);
    sortButton = menuEntry("pics\\btn_sort.img", 160, DONE_SORTING);
    wordsButton = menuEntry("pics\\btn_words.img", 220, DONE_WORDS);
    switchButton = menuEntry("pics\\btn_switch.img", 320, "");
    exitButton = menuEntry("pics\\btn_exit.img", 380, "");

    int done = finishedParts();
    string progress = "You have finished " + done + " of 3 parts.";
    if (done == 3) progress = "You have finished every part. Well done!";
    Sprite p = label(progress, 330, 100, 280, 44, 14, DARK, LEFT);
    p.getTextObject().getFont().setStyle(1);
    label("This is visit " + system.getUserString(VISITS, "1") + ".", 330, 144, 280, 28, 12, DARK, LEFT);
    string last = system.getUserString(LAST_PART, "");
    if (last != "") label("Last time you were at: " + last + ".", 330, 172, 280, 28, 12, DARK, LEFT);
    Sprite hint = label("Esc leaves the lesson.", 330, 400, 280, 24, 11, 0x404040, RIGHT);
    hint.getTextObject().getFont().setStyle(2);
  }
}

// ---------------------------------------------------------------- reading

void onLink(HtmlViewer v, string target) {
  if (system.pos(target, "page:") == 0) {
    v.loadDocument("pages\\" + system.copy(target, 5, system.length(target) - 5));
  } else if (target == "done:reading") {
    system.setUserBool(DONE_READING, true);
    goTo(menu);
  } else if (target == "menu:") {
    goTo(menu);
  }
}

void reading(int event) {
  if (event == 0) {
    beginScene("reading", "pics\\read.img", "Reading: fruit");
    system.setUserString(LAST_PART, "Reading");
    reader = system.newHtmlViewer();
    reader.setBounds(40, 80, 560, 330);
    reader.setBorder(true);
    reader.setOnLinkClick(onLink);
    reader.loadDocument("pages\\fruit.htm");
    addMenuButton();
  }
}

// ---------------------------------------------------------------- sorting

Sprite fruit(string name, string colour, int left) {
  Sprite s = system.newSprite();
  s.loadMaskedPicture("pics\\" + name + ".img", "mtColor");
  s.setLeft(left);
  s.setTop(110);
  // "fruit|red" stay next to each other: the completion check asks for both.
  s.setTags("fruit|" + colour + "|" + name + "|loose");
  s.setNote(name);
  s.setCanMove(true);
  s.setMoveLimits(0, 70, W, H - 60);
  s.setOnBeginMove(onFruitPicked);
  s.setOnEndMove(onFruitDropped);
  return s;
}

Sprite basket(string colour, int left) {
  Sprite b = system.newSprite();
  b.loadPicture("pics\\basket_" + colour + ".img");
  b.setLeft(left);
  b.setTop(290);
  b.setTags("basket|" + colour);
  Sprite caption = label(colour, left, 290, 200, 30, 14, DARK, CENTRE);
  caption.getTextObject().getFont().setStyle(1);
  return b;
}

void onFruitPicked(Sprite s) {
  s.bringToFront();
}

void onFruitDropped(Sprite s) {
  Sprite target = null;
  if (system.spritesOverlap(s, redBasket)) target = redBasket;
  if (system.spritesOverlap(s, yellowBasket)) target = yellowBasket;
  if (target == null) {
    setStatus("Drop the " + s.getNote() + " into a basket.");
    return;
  }
  string colour = system.getField(target.getTags(), "|", 1);
  if (!hasTag(s, colour)) {
    // Wrong basket: back to where the drag began.
    s.setCentre(s.getMoveStartX(), s.getMoveStartY());
    setStatus("The " + s.getNote() + " does not go into the " + colour + " basket. Try the other one.");
    return;
  }
  // Right basket: the fruit takes the next free place in it and stays.
  int place = 0;
  if (colour == "red") {
    place = redCount;
    redCount++;
  } else {
    place = yellowCount;
    yellowCount++;
  }
  s.setCentre(target.getLeft() + 55 + place * 90, target.getTop() + 80);
  s.setCanMove(false);
  s.setTags("fruit|" + colour + "|" + s.getNote());
  setStatus("Yes: the " + s.getNote() + " is " + colour + ".");
  if (system.allTagsRelated(2, "fruit|red", "basket|red", 0, 0) &&
      system.allTagsRelated(2, "fruit|yellow", "basket|yellow", 0, 0)) {
    system.setUserBool(DONE_SORTING, true);
    setStatus("Every fruit is in its basket.");
    system.inform("Well done, " + learner + "! Every fruit is in its basket.");
  }
}

void sorting(int event) {
  if (event == 0) {
    beginScene("sorting", "pics\\sort.img", "Sorting: put each fruit into its basket");
    system.setUserString(LAST_PART, "Sorting");
    redCount = 0;
    yellowCount = 0;
    redBasket = basket("red", 60);
    yellowBasket = basket("yellow", 380);
    fruit("apple", "red", 120);
    fruit("banana", "yellow", 240);
    fruit("cherry", "red", 360);
    fruit("lemon", "yellow", 480);
    status = label("Drag the fruit with the mouse. Space shuffles them.", 20, 200, 600, 30, 13, DARK, CENTRE);
    addMenuButton();
  }
}

// ---------------------------------------------------------------- words

void showWord() {
  string line = words.getString(wordIndex);
  wordPicture.loadMaskedPicture(system.getField(line, ";", 0), "mtColor");
  wordPicture.setCentre(W / 2, 170);
  wordCounter.setText("Word " + (wordIndex + 1) + " of " + words.getListCount());
  wordField.setText("");
}

void onWord(Edit e) {
  string alternatives = system.getField(words.getString(wordIndex), ";", 1);
  string typed = system.trim(e.getText());
  if (typed == "") return;
  if (!system.answerMatches(alternatives, typed)) {
    setStatus("Not quite: \"" + typed + "\". Try again, or press F1 for a hint.");
    e.selectAll();
    return;
  }
  setStatus("Right: " + system.getField(alternatives, "|", 1) + ".");
  wordIndex++;
  if (wordIndex < words.getListCount()) {
    showWord();
  } else {
    wordIndex = words.getListCount() - 1;
    system.setUserBool(DONE_WORDS, true);
    wordField.setEnabled(false);
    system.inform("You named every fruit, " + learner + ".");
  }
}

void wordsScene(int event) {
  if (event == 0) {
    beginScene("words", "pics\\words.img", "Words: what is it called?");
    system.setUserString(LAST_PART, "Words");
    words = system.newStringList();
    words.loadList("texts\\words.txt");
    wordIndex = 0;
    wordPicture = system.newSprite();
    wordCounter = label("", 20, 80, W - 40, 24, 12, DARK, RIGHT);
    label("Type its name and press Enter:", 120, 240, 400, 28, 14, WHITE, CENTRE);
    wordField = system.newEdit();
    wordField.setLeft(220);
    wordField.setTop(280);
    wordField.setWidth(200);
    wordField.setBorder(1);
    wordField.getFont().setSize(14);
    wordField.setOnEnter(onWord);
    status = label("", 20, 330, 600, 30, 13, WHITE, CENTRE);
    status.getTextObject().setShadowColor(DARK);
    status.getTextObject().setShadowX(1);
    status.getTextObject().setShadowY(1);
    showWord();
    addMenuButton();
  } else if (event == 1) {
    wordField.focus();
  }
}

// ---------------------------------------------------------------- start

void main() {
  system.setTitle("kten demo");
  // The demo is the program's built-in script; its pictures and pages come
  // in kten.kta beside the program. Started on another course's content
  // without a script of its own, it says how to start a course instead.
  if (!system.resourceExists("pages\\fruit.htm")) {
    system.inform("This program plays courses, but no course script was found.\r\n\r\n"
                  "Start it with the path of a course, for example:\r\nkten /srv/courses/lesson\r\n\r\n"
                  "Started without one, it plays its demo course, whose content is the file kten.kta "
                  "beside the program.");
    system.transitionTo(null);
    return;
  }
  system.transitionTo(signInScene);
}
