# Run by Godot 3 (-s) in the games tier: lists the joypads Godot finds, whether
# each is a known pad (a mapping names its controls), and then every change of each
# pad's left stick and A and B buttons, as a game reads them; quits after
# $GODOT_SECONDS seconds.
extends SceneTree

var start = 0
var seconds = 10
var listed = false
var last = {}

func _initialize():
	start = OS.get_ticks_msec()
	if OS.get_environment("GODOT_SECONDS") != "":
		seconds = int(OS.get_environment("GODOT_SECONDS"))

func _idle(_delta):
	var now = OS.get_ticks_msec() - start
	var pads = Input.get_connected_joypads()
	# Godot finds the pads in its first frames.
	if not listed and now > 3000:
		listed = true
		print("pads: %d" % pads.size())
		for pad in pads:
			print("pad %d: %s|guid %s|known %s" % [pad, Input.get_joy_name(pad), Input.get_joy_guid(pad), Input.is_joy_known(pad)])
		print("listed")
	if listed:
		for pad in pads:
			var state = "x %d y %d a %d b %d" % [round(Input.get_joy_axis(pad, JOY_AXIS_0)), round(Input.get_joy_axis(pad, JOY_AXIS_1)), int(Input.is_joy_button_pressed(pad, JOY_BUTTON_0)), int(Input.is_joy_button_pressed(pad, JOY_BUTTON_1))]
			if last.get(pad) != state:
				if last.has(pad):
					print("%s|%s" % [Input.get_joy_name(pad), state])
				last[pad] = state
	return now > seconds * 1000
