using System;
using System.Runtime.CompilerServices;
using NUnit.Framework;

namespace Tarvo.Native.Tests
{
    [TestFixture]
    public class RectPackerTests
    {
        static bool Overlap(PackItem a, PackItem b)
        {
            return b.x + b.w > a.x && b.x < a.x + a.w && b.y + b.h > a.y && b.y < a.y + a.h;
        }

        [TestCase(PackMethod.Tight)]
        [TestCase(PackMethod.Vertical)]
        public void HundredsOfItemsArePlacedWithoutOverlap(PackMethod method)
        {
            var random = new Random(11);
            var items = new PackItem[300];
            for (int i = 0; i < items.Length; i++)
                items[i] = new PackItem(random.Next(4, 40), random.Next(4, 40), tag: 1000 + i);

            using (var packer = new RectPacker(1024, 1024, spacing: 1))
            {
                packer.Method = method;
                Assert.That(packer.Pack(items), Is.True);
                Assert.AreEqual(items.Length, packer.Count);
                int right = 0, bottom = 0;
                for (int i = 0; i < items.Length; i++)
                {
                    PackItem a = items[i];
                    Assert.That(a.IsPacked, Is.True);
                    Assert.AreEqual(1000 + i, a.tag);
                    Assert.That(a.x >= 0 && a.y >= 0 && a.x + a.w <= 1024 && a.y + a.h <= 1024, Is.True);
                    right = Math.Max(right, a.x + a.w);
                    bottom = Math.Max(bottom, a.y + a.h);
                    for (int j = i + 1; j < items.Length; j++)
                        Assert.That(Overlap(a, items[j]), Is.False, "items " + i + " and " + j);
                }
                int width, height;
                packer.GetPackSize(out width, out height);
                Assert.AreEqual(right, width);
                Assert.AreEqual(bottom, height);

                // Placed items are skipped by later calls.
                PackItem first = items[0];
                Assert.That(packer.Pack(new Span<PackItem>(items, 0, 1)), Is.True);
                Assert.AreEqual(first, items[0]);
                Assert.AreEqual(items.Length, packer.Count);
            }
        }

        [Test]
        public void ARemovedBlockIsUsedAgain()
        {
            using (var packer = new RectPacker(64, 64))
            {
                packer.Method = PackMethod.Vertical;
                var grid = new PackItem[16];
                for (int i = 0; i < grid.Length; i++)
                    grid[i] = new PackItem(16, 16);
                Assert.That(packer.Pack(grid), Is.True);
                PackItem victim = Array.Find(grid, it => it.x == 16 && it.y == 16);

                var block = new PackRect(victim.x, victim.y, victim.w, victim.h);
                packer.RemoveBlock(ref block);
                Assert.AreEqual(new PackRect(16, 16, 16, 16), block);
                Assert.AreEqual(15, packer.Count);

                var again = new[] { new PackItem(16, 16), new PackItem(16, 16) };
                Assert.That(packer.Pack(again), Is.False);
                Assert.AreEqual(16, again[0].x);
                Assert.AreEqual(16, again[0].y);
                Assert.That(again[1].IsPacked, Is.False);
                Assert.AreEqual(16, packer.Count);

                // A block this packer never placed is refused and left alone.
                var foreign = new PackRect(3, 3, 5, 5);
                Assert.That(packer.RemoveBlock(ref foreign), Is.False);
                Assert.AreEqual(new PackRect(3, 3, 5, 5), foreign);
            }
        }

        [Test]
        public void ResetAndClearForgetThePlacedBlocks()
        {
            using (var packer = new RectPacker(64, 64))
            {
                packer.Pack(new[] { new PackItem(64, 64) });
                Assert.That(packer.Pack(new[] { new PackItem(1, 1) }), Is.False);
                packer.Clear();
                Assert.AreEqual(0, packer.Count);
                Assert.That(packer.Pack(new[] { new PackItem(64, 64) }), Is.True);
                packer.Reset(128, 64);
                Assert.That(packer.Pack(new[] { new PackItem(64, 64), new PackItem(64, 64) }), Is.True);
                int w, h;
                packer.GetPackSize(out w, out h);
                Assert.AreEqual(128, w);
                Assert.AreEqual(64, h);
            }
        }

        [Test]
        public void UseAfterDisposeThrows()
        {
            var packer = new RectPacker(8, 8);
            packer.Dispose();
            packer.Dispose();
            Assert.That(packer.IsDisposed, Is.True);
            Assert.Throws<ObjectDisposedException>(() => packer.Pack(new PackItem[1]));
            Assert.Throws<ObjectDisposedException>(() => { var n = packer.Count; });
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static IntPtr DropAPacker()
        {
            return new RectPacker(8, 8).DangerousHandle;
        }

        [Test]
        public void AForgottenPackerIsReleasedByTheFinaliser()
        {
            // A live packer's slot is never handed out again: once the finaliser
            // has deleted the dropped packer, some later create gets its handle
            // back. Other tests' forgotten packers may be finalised in the same
            // collection, so the slot need not be the very next one.
            IntPtr dropped = DropAPacker();
            for (int i = 0; i < 3; i++)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
            var created = new System.Collections.Generic.List<IntPtr>();
            try
            {
                bool back = false;
                for (int i = 0; i < 256 && !back; i++)
                {
                    IntPtr next = NativeMethods.rectpack_create(8, 8, 0);
                    created.Add(next);
                    back = next == dropped;
                }
                Assert.That(back, "the dropped packer's slot was never handed out again");
            }
            finally
            {
                foreach (IntPtr h in created)
                    NativeMethods.rectpack_delete(h);
            }
        }
    }
}
