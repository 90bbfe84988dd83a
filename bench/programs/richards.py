# Richards: the simulation of a small operating system's task scheduler. Six
# tasks (an idle task, a worker, two handlers and two devices) pass packets
# through queues; the scheduler always runs the highest-priority task that is
# ready. Objects, attribute access and method calls. Prints the number of
# packets queued and of times a task held itself in one round, and over all.
IDLE, WORKER, HANDLER_A, HANDLER_B, DEVICE_A, DEVICE_B = range(1, 7)
DEVICE_PACKET, WORK_PACKET = 0, 1
DATA_SIZE = 4


class Packet:
    def __init__(self, link, destination, kind):
        self.link = link
        self.destination = destination
        self.kind = kind
        self.count = 0
        self.data = [0] * DATA_SIZE

    def append_to(self, queue):
        """The queue `queue` (its first packet, or None) with this packet at
        its end."""
        self.link = None
        if queue is None:
            return self
        last = queue
        while last.link is not None:
            last = last.link
        last.link = self
        return queue


class Task:
    def __init__(self, system, ident, priority, queue):
        self.system = system
        self.ident = ident
        self.priority = priority
        self.queue = queue
        self.waiting = queue is None
        self.held = False
        self.next = system.tasks
        system.tasks = self
        system.by_ident[ident] = self

    def ready(self):
        return not self.held and (not self.waiting or self.queue is not None)

    def take_packet(self):
        packet = self.queue
        self.queue = packet.link
        self.waiting = False
        return packet

    def receive(self, packet, sender):
        """Packet arrives from the running task `sender`: the task to run
        next."""
        if self.queue is None:
            self.queue = packet
            if self.priority > sender.priority:
                return self
        else:
            self.queue = packet.append_to(self.queue)
        return sender


class IdleTask(Task):
    def __init__(self, system, count):
        Task.__init__(self, system, IDLE, 0, None)
        self.waiting = False
        self.seed = 1
        self.count = count

    def run(self, packet):
        self.count -= 1
        if self.count == 0:
            return self.system.hold_self()
        if self.seed & 1 == 0:
            self.seed >>= 1
            return self.system.release(DEVICE_A)
        self.seed = (self.seed >> 1) ^ 0xD008
        return self.system.release(DEVICE_B)


class WorkerTask(Task):
    def __init__(self, system, queue):
        Task.__init__(self, system, WORKER, 1000, queue)
        self.destination = HANDLER_A
        self.letter = 0

    def run(self, packet):
        if packet is None:
            return self.system.wait()
        self.destination = HANDLER_B if self.destination == HANDLER_A else HANDLER_A
        packet.destination = self.destination
        packet.count = 0
        for i in range(DATA_SIZE):
            self.letter += 1
            if self.letter > 26:
                self.letter = 1
            packet.data[i] = self.letter
        return self.system.send(packet)


class HandlerTask(Task):
    def __init__(self, system, ident, priority, queue):
        Task.__init__(self, system, ident, priority, queue)
        self.work = None
        self.devices = None

    def run(self, packet):
        if packet is not None:
            if packet.kind == WORK_PACKET:
                self.work = packet.append_to(self.work)
            else:
                self.devices = packet.append_to(self.devices)
        work = self.work
        if work is not None:
            if work.count >= DATA_SIZE:
                self.work = work.link
                return self.system.send(work)
            device = self.devices
            if device is not None:
                self.devices = device.link
                device.count = work.data[work.count]
                work.count += 1
                return self.system.send(device)
        return self.system.wait()


class DeviceTask(Task):
    def __init__(self, system, ident, priority):
        Task.__init__(self, system, ident, priority, None)
        self.pending = None

    def run(self, packet):
        if packet is None:
            pending = self.pending
            if pending is None:
                return self.system.wait()
            self.pending = None
            return self.system.send(pending)
        self.pending = packet
        return self.system.hold_self()


class System:
    def __init__(self):
        self.tasks = None
        self.by_ident = [None] * 7
        self.current = None
        self.queued = 0
        self.holds = 0

    def wait(self):
        self.current.waiting = True
        return self.current

    def hold_self(self):
        self.holds += 1
        self.current.held = True
        return self.current.next

    def release(self, ident):
        task = self.by_ident[ident]
        task.held = False
        return task if task.priority > self.current.priority else self.current

    def send(self, packet):
        """Queues the packet for its destination and tells it who sent it."""
        self.queued += 1
        task = self.by_ident[packet.destination]
        packet.link = None
        packet.destination = self.current.ident
        return task.receive(packet, self.current)

    def schedule(self):
        task = self.tasks
        while task is not None:
            if task.ready():
                packet = task.take_packet() if task.waiting else None
                self.current = task
                task = task.run(packet)
            else:
                task = task.next


def simulate(count):
    system = System()
    IdleTask(system, count)
    work = Packet(None, WORKER, WORK_PACKET)
    work = Packet(work, WORKER, WORK_PACKET)
    WorkerTask(system, work)
    for handler, device, priority in ((HANDLER_A, DEVICE_A, 2000), (HANDLER_B, DEVICE_B, 3000)):
        queue = None
        for _ in range(3):
            queue = Packet(queue, device, DEVICE_PACKET)
        HandlerTask(system, handler, priority, queue)
    DeviceTask(system, DEVICE_A, 4000)
    DeviceTask(system, DEVICE_B, 5000)
    system.schedule()
    return system.queued, system.holds


queued = holds = 0
ROUNDS = 12  # emulated target: 1
COUNT = 10000  # emulated target: 1000
for _round in range(ROUNDS):
    q, h = simulate(COUNT)
    queued += q
    holds += h
print(q, h, queued, holds)
