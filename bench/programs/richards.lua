-- Richards: the same program as richards.py, with a metatable for each
-- class.
local IDLE, WORKER, HANDLER_A, HANDLER_B, DEVICE_A, DEVICE_B = 1, 2, 3, 4, 5, 6
local DEVICE_PACKET, WORK_PACKET = 0, 1
local DATA_SIZE = 4

local Packet = {}
Packet.__index = Packet

function Packet.new(link, destination, kind)
    return setmetatable({link = link, destination = destination, kind = kind, count = 0,
                         data = {0, 0, 0, 0}}, Packet)
end

-- The queue `queue` (its first packet, or nil) with this packet at its end.
function Packet:append_to(queue)
    self.link = nil
    if queue == nil then
        return self
    end
    local last = queue
    while last.link ~= nil do
        last = last.link
    end
    last.link = self
    return queue
end

local Task = {}
Task.__index = Task

local function task_init(self, system, ident, priority, queue)
    self.system = system
    self.ident = ident
    self.priority = priority
    self.queue = queue
    self.waiting = queue == nil
    self.held = false
    self.next = system.tasks
    system.tasks = self
    system.by_ident[ident] = self
    return self
end

function Task:ready()
    return not self.held and (not self.waiting or self.queue ~= nil)
end

function Task:take_packet()
    local packet = self.queue
    self.queue = packet.link
    self.waiting = false
    return packet
end

-- Packet arrives from the running task `sender`: the task to run next.
function Task:receive(packet, sender)
    if self.queue == nil then
        self.queue = packet
        if self.priority > sender.priority then
            return self
        end
    else
        self.queue = packet:append_to(self.queue)
    end
    return sender
end

local function subclass()
    local class = setmetatable({}, {__index = Task})
    class.__index = class
    return class
end

local IdleTask = subclass()

function IdleTask.new(system, count)
    local self = task_init(setmetatable({}, IdleTask), system, IDLE, 0, nil)
    self.waiting = false
    self.seed = 1
    self.count = count
    return self
end

function IdleTask:run(packet)
    self.count = self.count - 1
    if self.count == 0 then
        return self.system:hold_self()
    end
    if self.seed & 1 == 0 then
        self.seed = self.seed >> 1
        return self.system:release(DEVICE_A)
    end
    self.seed = (self.seed >> 1) ~ 0xD008
    return self.system:release(DEVICE_B)
end

local WorkerTask = subclass()

function WorkerTask.new(system, queue)
    local self = task_init(setmetatable({}, WorkerTask), system, WORKER, 1000, queue)
    self.destination = HANDLER_A
    self.letter = 0
    return self
end

function WorkerTask:run(packet)
    if packet == nil then
        return self.system:wait()
    end
    self.destination = self.destination == HANDLER_A and HANDLER_B or HANDLER_A
    packet.destination = self.destination
    packet.count = 0
    for i = 1, DATA_SIZE do
        self.letter = self.letter + 1
        if self.letter > 26 then
            self.letter = 1
        end
        packet.data[i] = self.letter
    end
    return self.system:send(packet)
end

local HandlerTask = subclass()

function HandlerTask.new(system, ident, priority, queue)
    local self = task_init(setmetatable({}, HandlerTask), system, ident, priority, queue)
    self.work = nil
    self.devices = nil
    return self
end

function HandlerTask:run(packet)
    if packet ~= nil then
        if packet.kind == WORK_PACKET then
            self.work = packet:append_to(self.work)
        else
            self.devices = packet:append_to(self.devices)
        end
    end
    local work = self.work
    if work ~= nil then
        if work.count >= DATA_SIZE then
            self.work = work.link
            return self.system:send(work)
        end
        local device = self.devices
        if device ~= nil then
            self.devices = device.link
            device.count = work.data[work.count + 1]
            work.count = work.count + 1
            return self.system:send(device)
        end
    end
    return self.system:wait()
end

local DeviceTask = subclass()

function DeviceTask.new(system, ident, priority)
    local self = task_init(setmetatable({}, DeviceTask), system, ident, priority, nil)
    self.pending = nil
    return self
end

function DeviceTask:run(packet)
    if packet == nil then
        local pending = self.pending
        if pending == nil then
            return self.system:wait()
        end
        self.pending = nil
        return self.system:send(pending)
    end
    self.pending = packet
    return self.system:hold_self()
end

local System = {}
System.__index = System

function System.new()
    return setmetatable({tasks = nil, by_ident = {}, current = nil, queued = 0, holds = 0}, System)
end

function System:wait()
    self.current.waiting = true
    return self.current
end

function System:hold_self()
    self.holds = self.holds + 1
    self.current.held = true
    return self.current.next
end

function System:release(ident)
    local task = self.by_ident[ident]
    task.held = false
    if task.priority > self.current.priority then
        return task
    end
    return self.current
end

-- Queues the packet for its destination and tells it who sent it.
function System:send(packet)
    self.queued = self.queued + 1
    local task = self.by_ident[packet.destination]
    packet.link = nil
    packet.destination = self.current.ident
    return task:receive(packet, self.current)
end

function System:schedule()
    local task = self.tasks
    while task ~= nil do
        if task:ready() then
            local packet = nil
            if task.waiting then
                packet = task:take_packet()
            end
            self.current = task
            task = task:run(packet)
        else
            task = task.next
        end
    end
end

local function simulate(count)
    local system = System.new()
    IdleTask.new(system, count)
    local work = Packet.new(nil, WORKER, WORK_PACKET)
    work = Packet.new(work, WORKER, WORK_PACKET)
    WorkerTask.new(system, work)
    for _, h in ipairs({{HANDLER_A, DEVICE_A, 2000}, {HANDLER_B, DEVICE_B, 3000}}) do
        local queue = nil
        for _ = 1, 3 do
            queue = Packet.new(queue, h[2], DEVICE_PACKET)
        end
        HandlerTask.new(system, h[1], h[3], queue)
    end
    DeviceTask.new(system, DEVICE_A, 4000)
    DeviceTask.new(system, DEVICE_B, 5000)
    system:schedule()
    return system.queued, system.holds
end

local queued, holds, q, h = 0, 0, 0, 0
for _ = 1, 12 do
    q, h = simulate(10000)
    queued = queued + q
    holds = holds + h
end
print(string.format("%d %d %d %d", q, h, queued, holds))
