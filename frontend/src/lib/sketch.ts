// Records as the unit tests write them: only the members a case is about.
// The page's rules read every member of a program record defensively (an
// absent one counts as empty, 0 or null), so a case may leave out the rest
// or write null for it.
export type Sketch<T> = T extends (infer U)[]
  ? Sketch<U>[]
  : T extends object
    ? { [K in keyof T]?: Sketch<T[K]> | null }
    : T;

export function sketch<T>(value: Sketch<T>): T;
export function sketch<T>(value: Sketch<T> | null): T | null;
export function sketch<T>(value: Sketch<T> | null): T | null {
  return value as T | null;
}
