Sprite logo; Timer clock; int ticks;
void onTick(Timer t) { ticks++; if (ticks > 5) { t.stop(); } }
void onClick(Sprite s) { s.setLeft(s.getLeft() + 10); system.playSound("click.aud"); }
void scene1(int event) {
  if (event == 0) {
    logo = system.newSprite();
    logo.setBounds(10, 20, 100, 50);
    logo.setOnClick(onClick);
    clock = new Timer;
    clock.setHandler(onTick);
    clock.start();
  } else if (event == 3) { delete clock; }
}
void main() { system.transitionTo(scene1); }
