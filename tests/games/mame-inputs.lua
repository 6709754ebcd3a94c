-- Run by MAME (-autoboot_script) in the games tier: writes to $MAME_INPUT_LOG each
-- joystick MAME lists ("device N NAME|ID"), then every change of every item of
-- every joystick as MAME reads it ("NAME|TOKEN|VALUE"), every change of what the
-- running system's own inputs read ("port TAG VALUE": what its players get through
-- MAME's default mapping), and "frame N" every 100 frames, so the checks can tell a
-- press that never arrived from a frame never run.
local out = io.open(os.getenv("MAME_INPUT_LOG"), "w")
local input = manager.machine.input
local last = {}
local frames = 0
local listed = false
local ports = {}

local function poll()
  local joysticks = input.device_classes["joystick"]
  if not listed then
    for index, device in pairs(joysticks.devices) do
      out:write(string.format("device %d %s|%s\n", index, device.name, device.id))
    end
    out:write("listed\n")
    listed = true
  end
  for _, device in pairs(joysticks.devices) do
    for _, item in pairs(device.items) do
      -- code_value reads the item now; an item's own current value is only what
      -- the last reader of it left there.
      local value = input:code_value(item.code)
      local key = device.name .. "|" .. item.token
      if last[key] ~= nil and last[key] ~= value then
        out:write(string.format("%s|%d\n", key, value))
      end
      last[key] = value
    end
  end
  for tag, port in pairs(manager.machine.ioport.ports) do
    local value = port:read()
    if ports[tag] ~= nil and ports[tag] ~= value then
      out:write(string.format("port %s %d\n", tag, value))
    end
    ports[tag] = value
  end
  frames = frames + 1
  if frames % 100 == 0 then out:write(string.format("frame %d\n", frames)) end
  out:flush()
end

-- The notifier's subscription lives as long as the script; older MAMEs have only
-- the frame callback.
if emu.add_machine_frame_notifier then
  frame_subscription = emu.add_machine_frame_notifier(poll)
else
  emu.register_frame_done(poll)
end
