# The bare wish's side of the comparison: Tk's own start and one window the
# size of Dayweave's main window (1000 x 700), nothing else.
wm title . "wish86"
wm geometry . 1000x700
